// The help pages: the shared pages first, then the application's own, in catalogue order.
#include "LWHelpWindow.h"

namespace {

using B = HelpBlock;

// Builds the two pages that come ahead of the application's own: the look page (finishes and
// interface zoom) and the about page. A new list is built on each call. In the code shown, the
// only caller is the static initializer in LWHelpPages::all, so this runs once per program run.
QList<HelpPage> sharedPages() {
    // Each page is brace-initialized from four values in order: a short key string, the page
    // title, an icon name, and a list of blocks made by the static factories of HelpBlock (aliased
    // B). The blocks keep the order written here. As written, the key strings of all 18 pages
    // across both functions are distinct. Every text is a QStringLiteral, so its data is fixed at
    // compile time. No translation call wraps any of it.
    return {
        {QStringLiteral("look"),
         QStringLiteral("Themes & Zoom"),
         QStringLiteral("paintpalette.fill"),
         {
             B::paragraph(QStringLiteral(
                 "The whole interface comes in six metal finishes. Pick one under View > Theme: "
                 "Gunmetal Blue, Anodized Red, Rose Gold, Lavender Violet, Black Chrome or "
                 "Graphite Gray. The choice is remembered for the next start.")),
             B::heading(QStringLiteral("Interface zoom")),
             B::paragraph(QStringLiteral(
                 "Every control, label and panel can be drawn larger or smaller, from 85 % up to "
                 "200 %. The zoom applies to the main window, the settings window and this help "
                 "window at once, and is remembered.")),
             B::control(QStringLiteral("View > Zoom In"),
                        QStringLiteral("Ctrl+= — one step larger")),
             B::control(QStringLiteral("View > Zoom Out"),
                        QStringLiteral("Ctrl+- — one step smaller")),
             B::control(QStringLiteral("View > Actual Size"),
                        QStringLiteral("Ctrl+0 — back to 100 %")),
             B::tip(QStringLiteral("The View menu shows the current interface zoom in percent.")),
         }},
        {QStringLiteral("about"),
         QStringLiteral("About BRCT"),
         QStringLiteral("info.circle.fill"),
         {
             B::paragraph(QStringLiteral(
                 "BRCT tools are made by Brindlecote: small, focused desktop applications that do "
                 "one job well and keep your files on your own computer.")),
             B::bullets({QStringLiteral("Web site: Help > Visit Brindlecote opens it in your "
                                        "browser."),
                         QStringLiteral("Questions and bug reports are welcome through the web "
                                        "site; please say which file type and which engine you "
                                        "used."),
                         QStringLiteral("No account, no tracking: nothing is sent anywhere unless "
                                        "you download a Whisper model or choose an ElevenLabs "
                                        "service.")}),
         }},
    };
}

// Builds the application's 16 pages, from "overview" to "tips". Their texts state limits and
// shortcuts as plain literals, for example the 85 % to 200 % zoom range, 17 characters per second,
// 200 undo steps, 7 frames for shot-change snapping and 0.2 s arrow steps. Nothing in this file
// ties these sentences to the values the program actually uses. If a limit or key binding changes,
// the matching sentence here must be edited by hand.
QList<HelpPage> applicationPages() {
    // Pages appear in the order of this list, after the two shared pages. For example, "overview"
    // is element 2 of LWHelpPages::all and "tips" is element 17. The "keys" page uses B::key rows,
    // with two B::heading blocks separating menu shortcuts from single-key commands. Other pages
    // mix paragraph, bullets, steps, control and tip blocks. A page whose block list is empty
    // would still be a valid entry.
    return {
        {QStringLiteral("overview"),
         QStringLiteral("What Lorowen Pro Is"),
         QStringLiteral("captions.bubble.fill"),
         {
             B::paragraph(QStringLiteral(
                 "BRCT Lorowen Pro turns the speech in a video or audio file into timed captions "
                 "that you can correct and export.")),
             B::bullets({
                 QStringLiteral("Transcribes with Whisper on this computer (free and offline), "
                                "with PocketSphinx, or with ElevenLabs Scribe using your own key."),
                 QStringLiteral("Song mode pulls the vocal out of music before Whisper listens; "
                                "Paste Lyrics times your own lyric lines word by word."),
                 QStringLiteral("Edit every word and timing in the caption list or on the caption "
                                "lane while the file plays."),
                 QStringLiteral("Exports SRT, WebVTT, plain or time-stamped transcripts, MP4 with "
                                "burned-in captions, MP4/MOV with a subtitle track, and a spoken "
                                "voiceover MP3."),
                 QStringLiteral("Saves your captions automatically for each file; they come back "
                                "when you open the same file again."),
             }),
         }},
        {QStringLiteral("quickstart"),
         QStringLiteral("Quick Start"),
         QStringLiteral("bolt.fill"),
         {
             B::steps({
                 QStringLiteral("Open a video or audio file: File > Open Video or Audio… "
                                "(Ctrl+O), or drop it on the monitor."),
                 QStringLiteral("Choose the language spoken in the file in the Captions bay."),
                 QStringLiteral("Click Transcribe (Ctrl+Shift+T). The first time, the Whisper "
                                "model is downloaded once."),
                 QStringLiteral("Play the file and check names and spellings in the caption "
                                "list; fix timings by dragging caption edges on the lane."),
                 QStringLiteral("Pick a look in the Style bay, then export from the Export bay "
                                "or the File menu."),
             }),
             B::tip(QStringLiteral("Nothing needs saving by hand: your captions are kept for "
                                   "each file automatically.")),
         }},
        {QStringLiteral("open"),
         QStringLiteral("Opening Files & MPEG"),
         QStringLiteral("folder.fill"),
         {
             B::paragraph(QStringLiteral(
                 "Lorowen Pro opens MP4, MOV, Matroska (.mkv), WebM, AVI, Flash video, MPEG "
                 "transport streams (.ts, .m2ts, .mts), MP3, WAV, M4A, FLAC, Ogg, Opus, AIFF "
                 "and other common files directly, whenever the system's player has what it "
                 "takes to play them.")),
             B::heading(QStringLiteral("Files that need converting")),
             B::paragraph(QStringLiteral(
                 "MPEG program streams (.mpg, .vob), elementary MPEG video, interlaced video, "
                 "and files the system's player lacks a decoder for (Windows Media, for "
                 "instance) are first converted by ffmpeg into a playable copy. The monitor then "
                 "shows CONVERTED COPY, and that copy is what plays and what video exports start "
                 "from.")),
             B::bullets({
                 QStringLiteral("The copy is kept in ~/.cache/Brindlecote/Lorowen Pro/Converted, "
                                "so the same file opens at once the next time."),
                 QStringLiteral("A file that has been changed since is converted again."),
                 QStringLiteral("You may delete that folder at any time to free space."),
             }),
             B::tip(QStringLiteral("Opening another file while a job runs is refused: wait for "
                                   "it or click Stop first.")),
         }},
        {QStringLiteral("transcribe"),
         QStringLiteral("Transcribing"),
         QStringLiteral("waveform.and.mic"),
         {
             B::paragraph(QStringLiteral(
                 "Transcribe makes a new set of captions for the whole file. When captions "
                 "exist, you are asked first; the old set is kept and Captions > Restore Previous "
                 "Captions brings it back.")),
             B::heading(QStringLiteral("Engines and models")),
             B::bullets({
                 QStringLiteral("Whisper is the default. Fast — Small (about 190 MB) is quick; "
                                "Best quality — Large v3 Turbo (about 574 MB) is more accurate."),
                 QStringLiteral("PocketSphinx runs offline too; it suits clear speech."),
                 QStringLiteral("ElevenLabs Scribe uploads the sound track and needs your own "
                                "key."),
             }),
             B::heading(QStringLiteral("Progress")),
             B::paragraph(QStringLiteral(
                 "The status line shows each step. Once a job has measured its pace for a few "
                 "seconds it also says how long is left, counting down as it goes (ElevenLabs "
                 "Scribe reports no progress while it listens). Captions > Stop Current Job "
                 "(Ctrl+.) stops it and leaves your captions as they were.")),
             B::heading(QStringLiteral("Language")),
             B::paragraph(QStringLiteral(
                 "Pick the spoken language in the Captions bay. The right language gives far "
                 "better results than automatic detection.")),
             B::heading(QStringLiteral("Sound track")),
             B::paragraph(QStringLiteral(
                 "A file with several sound tracks (languages, a commentary, music and effects) "
                 "shows a Sound picker beside the language. The waveform, transcription, song "
                 "mode and Paste Lyrics hear the track chosen there; it starts on the track the "
                 "file marks as default, and the file's project remembers your choice.")),
             B::heading(QStringLiteral("Subtitles already in the file")),
             B::paragraph(QStringLiteral(
                 "When a file without captions holds text subtitle tracks (SubRip, ASS/SSA, "
                 "WebVTT, MP4 text, TTML), opening it offers them. File > Import > From This "
                 "File's Subtitle Tracks imports one at any time; Undo takes it back. Picture "
                 "subtitles (DVD, Blu-ray, DVB) can't be read as text and are not offered.")),
         }},
        {QStringLiteral("engines"),
         QStringLiteral("Engines & Whisper Models"),
         QStringLiteral("cpu"),
         {
             B::control(QStringLiteral("Whisper (free, offline)"),
                        QStringLiteral("Recommended. Runs entirely on this computer; the sound "
                                       "never leaves it.")),
             B::control(QStringLiteral("PocketSphinx (offline)"),
                        QStringLiteral("The built-in recognizer. Fine for clear speech; weak on "
                                       "songs and music.")),
             B::control(QStringLiteral("ElevenLabs Scribe"),
                        QStringLiteral("Cloud transcription with your own ElevenLabs key. Without "
                                       "a key, Whisper is used instead.")),
             B::heading(QStringLiteral("Downloading Whisper models")),
             B::steps({
                 QStringLiteral("Open Settings (Ctrl+,) and choose Whisper."),
                 QStringLiteral("Click Download beside a model; it becomes your choice at once."),
                 QStringLiteral("Wait for the bar to fill. Stop keeps what was fetched for the "
                                "next try."),
             }),
             B::paragraph(QStringLiteral(
                 "Models come from Hugging Face, are checked by exact size and a SHA-256 "
                 "checksum, and are kept in ~/.local/share/Brindlecote/Lorowen Pro/Whisper Models. "
                 "Show Folder opens it; Remove deletes a model.")),
             B::heading(QStringLiteral("The graphics card")),
             B::paragraph(QStringLiteral(
                 "With a Vulkan graphics card (AMD, Intel or NVIDIA), Whisper runs on it, "
                 "several times faster. Settings shows the card found and turns it off with Use "
                 "the graphics card for Whisper. When a run on the card fails, the same "
                 "transcription runs again on the processor and the note says so; the note always "
                 "names where Whisper ran.")),
             B::heading(QStringLiteral("Silence and music")),
             B::paragraph(QStringLiteral(
                 "With Skip silence and music (recommended) on in Settings, a small voice detector "
                 "finds the speech first and Whisper hears only that, so no lines are invented in "
                 "pauses, applause or music, and long quiet files finish sooner. The captions keep "
                 "the file's own times. The detector is downloaded with the model. A file with no "
                 "speech at all ends with a note and no captions.")),
         }},
        {QStringLiteral("songs"),
         QStringLiteral("Songs & Lyrics"),
         QStringLiteral("music.note.list"),
         {
             B::heading(QStringLiteral("Song mode")),
             B::paragraph(QStringLiteral(
                 "Turn on Song mode in the header before transcribing music. The vocal is pulled "
                 "out of the centre of the mix, steady noise is removed, and a voice detector "
                 "skips the instrumental parts. Repeated lines that recognisers invent on music "
                 "are removed.")),
             B::heading(QStringLiteral("Paste Lyrics")),
             B::steps({
                 QStringLiteral("Open the song and choose Paste Lyrics."),
                 QStringLiteral("Paste the lyrics, one caption per line."),
                 QStringLiteral("Each line is timed word by word against the recording."),
             }),
             B::tip(QStringLiteral("Song mode needs the voice detector, a small extra download "
                                   "offered the first time.")),
             B::heading(QStringLiteral("Align to Speech")),
             B::steps({
                 QStringLiteral("Open the recording and import or type its captions."),
                 QStringLiteral("Choose Captions > Align to Speech…: each caption moves to where "
                                "its words are spoken. The text is not changed."),
                 QStringLiteral("For a plain text with no times, choose File > Import "
                                "Transcript… (one sentence or paragraph a line)."),
             }),
             B::tip(QStringLiteral("English is heard by the offline recogniser when it or the "
                                   "cloud engine is chosen; Whisper hears the other languages.")),
         }},
        {QStringLiteral("edit"),
         QStringLiteral("Editing Captions"),
         QStringLiteral("text.cursor"),
         {
             B::paragraph(QStringLiteral(
                 "Each row of the caption list holds the start and end time and the text. Type "
                 "in any of them; a caption may hold two lines.")),
             B::bullets({
                 QStringLiteral("Add at Playhead (N) makes a new caption at the playhead, up to "
                                "3 s long and ending before the next caption."),
                 QStringLiteral("Split (S) cuts the selected caption, or with none selected the "
                                "one under the playhead, in two at the playhead. A row's scissors "
                                "cut that row's caption at the playhead."),
                 QStringLiteral("Merge joins a caption with the next one."),
                 QStringLiteral("Shift All Captions moves every caption earlier or later."),
                 QStringLiteral("Re-wrap lays every caption out again with the line length of "
                                "the Style bay."),
             }),
             B::paragraph(QStringLiteral("Every change can be undone with Edit > Undo (Ctrl+Z) and "
                                         "redone with Ctrl+Shift+Z, "
                                         "up to 200 steps.")),
         }},
        {QStringLiteral("checks"),
         QStringLiteral("Checking Before Delivery"),
         QStringLiteral("checkmark.circle"),
         {
             B::paragraph(QStringLiteral(
                 "Captions that would be hard to read or that services reject are marked as "
                 "you work: an amber stripe and number in the row (point at the number for "
                 "the reason), an amber bar on the lane block, and a count in the status bar.")),
             B::bullets({
                 QStringLiteral("Reading speed: at most 17 characters per second, spaces "
                                "included, line breaks not."),
                 QStringLiteral("Line length: the Style bay's characters per line."),
                 QStringLiteral("Time on screen: from the shortest caption of the rules to 7 s."),
                 QStringLiteral("Gap: at least two frames (0.083 s) before the next caption, "
                                "and no overlap."),
                 QStringLiteral("Unsure words: words the recogniser was less than 50 % sure "
                                "of have a dotted underline until you edit them."),
             }),
             B::paragraph(QStringLiteral(
                 "Captions > Next Problem (F8) and Previous Problem (Shift+F8) walk the marked "
                 "captions and say in the status bar what is wrong; the selected caption shows "
                 "it under its text. Unsure words are counted apart, and Captions > Next Unsure "
                 "Word (Ctrl+F8) walks them. File > Settings… sets the limits.")),
             B::paragraph(QStringLiteral(
                 "Misspelled words have a red wavy underline, checked against the dictionary "
                 "of the transcription language. Right-click one for corrections, Add to "
                 "Dictionary or Ignore. Settings names the package to install when a "
                 "language has no dictionary.")),
             B::paragraph(QStringLiteral(
                 "Edit > Find… (Ctrl+F) and Replace… (Ctrl+H) search every caption, with "
                 "match case, whole words and regular expressions; Replace All is one undo "
                 "step. lorowen-cli check runs the same checks on a caption file.")),
         }},
        {QStringLiteral("lane"),
         QStringLiteral("Caption Lane"),
         QStringLiteral("timeline.selection"),
         {
             B::paragraph(QStringLiteral(
                 "Under the monitor, the lane shows the waveform of the sound, a time ruler, "
                 "each caption as a block and the playhead.")),
             B::control(QStringLiteral("Click"), QStringLiteral("Moves the playhead there.")),
             B::control(QStringLiteral("Click a caption"), QStringLiteral("Selects it.")),
             B::control(QStringLiteral("Drag an edge"),
                        QStringLiteral("Retimes the start or end of a caption.")),
             B::control(QStringLiteral("Zoom slider"),
                        QStringLiteral("Shows more or less time across the lane.")),
             B::control(QStringLiteral("Fit"),
                        QStringLiteral("Fits the whole file into the lane.")),
             B::tip(QStringLiteral("View > Lane switches between the waveform and a spectrogram, "
                                   "where speech shows even under music or noise.")),
         }},
        {QStringLiteral("timing"),
         QStringLiteral("Timing to the Picture"),
         QStringLiteral("film.fill"),
         {
             B::paragraph(QStringLiteral(
                 "For a video, times can follow its frames and its shot changes, as broadcast "
                 "and streaming deliveries ask.")),
             B::bullets({
                 QStringLiteral("View > Time Display > Timecode shows times as HH:MM:SS:FF at the "
                                "video's frame rate (HH:MM:SS;FF, drop-frame, at 29.97 and "
                                "59.94). Time fields take timecode or seconds."),
                 QStringLiteral(
                     "With \"Snap times to frames\" on in Settings (the default), "
                     "every edit lands on a frame and the [ and ] keys move a caption one frame. "
                     "Exports keep milliseconds."),
                 QStringLiteral("Shot changes are found in the background when a video opens "
                                "and drawn as dashed lines on the lane. A dragged caption edge "
                                "snaps to one within 7 frames; hold Shift to drag freely. "
                                "Settings sets how large a change counts."),
             }),
             B::paragraph(QStringLiteral(
                 "Captions > Apply Timing Rules… puts starts and ends on frames, starts on a "
                 "nearby shot change, ends two frames before one, and closes short gaps to two "
                 "frames, as one undo step; its values can be changed there. The checks report "
                 "captions that cross a shot change or end just after one.")),
         }},
        {QStringLiteral("translation"),
         QStringLiteral("Translation"),
         QStringLiteral("globe"),
         {
             B::paragraph(QStringLiteral(
                 "Captions > Translate… (Ctrl+Shift+L) gives every caption, or the selected one, "
                 "a translation with the same times, as one undo step. Stop keeps the captions "
                 "translated so far.")),
             B::bullets({
                 QStringLiteral("Apertium runs on this computer without an account. The "
                                "languages offered are the pairs installed; Debian's "
                                "apertium-eng-spa, apertium-eng-cat and other apertium-… "
                                "packages add more."),
                 QStringLiteral("A LibreTranslate server that you or your organisation runs: "
                                "type its address, and its API key if it asks for one, in "
                                "Settings."),
                 QStringLiteral("DeepL with your own API key, kept in the keyring like the "
                                "voice service's key."),
                 QStringLiteral("Whisper can also translate speech that is not in English "
                                "into English as it transcribes (\"Also translate into "
                                "English\" in the caption bay)."),
             }),
             B::paragraph(QStringLiteral(
                 "View > Show Translation shows each translation under its caption, ready to "
                 "edit. In the Style bay, \"Text shown\" chooses what the preview, the "
                 "burned-in video and the exported files show: the original, the translation, "
                 "or both with the translation below. Markup, speaker marks (>>) and sound "
                 "tags ([music]) keep their places.")),
         }},
        {QStringLiteral("style"),
         QStringLiteral("Caption Style"),
         QStringLiteral("textformat"),
         {
             B::paragraph(QStringLiteral(
                 "The Style bay sets how captions look: font, size, colours, a box or an "
                 "outline, position (bottom, middle, top) and the line length.")),
             B::bullets({
                 QStringLiteral("Presets: Broadcast, Social Pop, Clean Outline, Cinema and "
                                "Headline Top."),
                 QStringLiteral("The monitor previews the look on the playing video."),
                 QStringLiteral("The look is used by the burned-in MP4 export and carried by "
                                "ASS and TTML caption files; SRT, VTT, SBV, transcripts and "
                                "subtitle tracks carry only the text and times."),
             }),
         }},
        {QStringLiteral("export"),
         QStringLiteral("Exporting"),
         QStringLiteral("square.and.arrow.up.fill"),
         {
             B::control(QStringLiteral("SRT"),
                        QStringLiteral("SubRip, for YouTube, editors and most players.")),
             B::control(QStringLiteral("VTT"), QStringLiteral("WebVTT, for web players.")),
             B::control(QStringLiteral("TXT"),
                        QStringLiteral("A plain transcript, or one with time marks.")),
             B::control(QStringLiteral("Burned-in MP4"),
                        QStringLiteral("The captions drawn into the picture with the current "
                                       "style.")),
             B::control(QStringLiteral("Subtitle track"),
                        QStringLiteral("MP4 or MOV with switchable captions; picture and sound "
                                       "copied untouched.")),
             B::control(QStringLiteral("Voiceover MP3"),
                        QStringLiteral("All captions read aloud by your ElevenLabs voice.")),
             B::tip(QStringLiteral("With \"Also save .srt + .vtt\" on, video exports also write "
                                   "caption files beside the video.")),
         }},
        {QStringLiteral("elevenlabs"),
         QStringLiteral("Uses ElevenLabs (optional)"),
         QStringLiteral("speaker.wave.3.fill"),
         {
             B::paragraph(QStringLiteral(
                 "Two features use the ElevenLabs cloud with your own account: Scribe "
                 "transcription and the voiceover. Everything else works without it.")),
             B::steps({
                 QStringLiteral("Make an API key on elevenlabs.io under Developers > API Keys."),
                 QStringLiteral("Open Settings (Ctrl+,), paste it and click Save Key. It is kept "
                                "in this computer's keyring, never in a file."),
                 QStringLiteral("Click Load Voices and choose a voice and a model."),
             }),
             B::bullets({
                 QStringLiteral("Scribe uploads the sound track to ElevenLabs."),
                 QStringLiteral("The voiceover sends the caption text."),
                 QStringLiteral("Your own ElevenLabs plan pays for what is used; Lorowen Pro "
                                "includes no key."),
             }),
         }},
        {QStringLiteral("keys"),
         QStringLiteral("Keyboard Shortcuts"),
         QStringLiteral("keyboard"),
         {
             B::heading(QStringLiteral("Menus")),
             B::key(QStringLiteral("Ctrl+O"), QStringLiteral("Open a video or audio file")),
             B::key(QStringLiteral("Ctrl+Shift+I"),
                    QStringLiteral("Import captions (SRT, VTT, ASS, SSA, TTML, SBV)")),
             B::key(QStringLiteral("Ctrl+Shift+E"), QStringLiteral("Export SRT")),
             B::key(QStringLiteral("Ctrl+Alt+E"), QStringLiteral("Export burned-in MP4")),
             B::key(QStringLiteral("Ctrl+Z"), QStringLiteral("Undo")),
             B::key(QStringLiteral("Ctrl+Shift+Z"), QStringLiteral("Redo")),
             B::key(QStringLiteral("Ctrl+Shift+T"), QStringLiteral("Transcribe")),
             B::key(QStringLiteral("Ctrl+Shift+L"), QStringLiteral("Translate the captions")),
             B::key(QStringLiteral("Ctrl+Shift+N"), QStringLiteral("Add caption at playhead")),
             B::key(QStringLiteral("Delete"), QStringLiteral("Delete the selected caption")),
             B::key(QStringLiteral("Ctrl+F / Ctrl+H"), QStringLiteral("Find / Replace")),
             B::key(QStringLiteral("F3 / Shift+F3"), QStringLiteral("Find next / previous")),
             B::key(QStringLiteral("F8 / Shift+F8"),
                    QStringLiteral("Select the next / previous caption that needs attention")),
             B::key(QStringLiteral("Ctrl+F8 / Ctrl+Shift+F8"),
                    QStringLiteral("Go to the next / previous unsure word")),
             B::key(QStringLiteral("Ctrl+."), QStringLiteral("Stop the current job")),
             B::key(QStringLiteral("Ctrl+1 / Ctrl+2 / Ctrl+3"),
                    QStringLiteral("Show the Captions, Style or Export bay")),
             B::key(QStringLiteral("Ctrl+= / Ctrl+-"), QStringLiteral("Interface zoom in / out")),
             B::key(QStringLiteral("Ctrl+0"), QStringLiteral("Actual size (100 %)")),
             B::key(QStringLiteral("Ctrl+,"), QStringLiteral("Settings")),
             B::key(QStringLiteral("Ctrl+?"), QStringLiteral("This help")),
             B::key(QStringLiteral("Ctrl+Q"), QStringLiteral("Quit")),
             B::heading(QStringLiteral("Single keys (when not typing in a field)")),
             B::key(QStringLiteral("Space"), QStringLiteral("Play or pause")),
             B::key(QStringLiteral("← / →"), QStringLiteral("Step back or forward 0.2 s")),
             B::key(QStringLiteral("Shift+← / Shift+→"),
                    QStringLiteral("Step back or forward 5 s")),
             B::key(QStringLiteral("J / L"), QStringLiteral("Jump back or forward 2 s")),
             B::key(QStringLiteral("K"), QStringLiteral("Pause")),
             B::key(QStringLiteral("N"),
                    QStringLiteral("New caption at the playhead, up to 3 s long; type its "
                                   "text at once, Escape to leave it")),
             B::key(QStringLiteral("S"),
                    QStringLiteral("Split the selected caption (or the one under the playhead) "
                                   "at the playhead")),
             B::key(QStringLiteral("[ / ]"),
                    QStringLiteral("Nudge the selected caption 0.1 s (or one frame of a video) "
                                   "earlier or later")),
             B::key(QStringLiteral("Shift+[ / Shift+]"),
                    QStringLiteral("Nudge it five times as far")),
         }},
        {QStringLiteral("tips"),
         QStringLiteral("Tips & Troubleshooting"),
         QStringLiteral("lightbulb.fill"),
         {
             B::control(QStringLiteral("\"No sound track\""),
                        QStringLiteral("The file has no audio to transcribe; open the original "
                                       "recording instead.")),
             B::control(QStringLiteral("\"The sound track is too short\""),
                        QStringLiteral("Less than a third of a second of sound can't be "
                                       "transcribed.")),
             B::control(QStringLiteral("Wrong words or names"),
                        QStringLiteral("Check the spoken language, try the Large v3 Turbo model, "
                                       "and correct names in the list.")),
             B::control(QStringLiteral("Music transcribed badly"),
                        QStringLiteral("Turn on Song mode, or use Paste Lyrics when you have the "
                                       "words.")),
             B::control(QStringLiteral("ElevenLabs errors"),
                        QStringLiteral("Check the key in Settings, your credits on "
                                       "elevenlabs.io, and the internet connection.")),
             B::tip(QStringLiteral("A job that seems stuck can always be ended with Captions > "
                                   "Stop Current Job; your captions stay as they were.")),
         }},
    };
}

} // namespace

// Returns the full catalogue as a const reference, so callers read one shared list and never
// receive a copy of it. The returned reference stays valid for the rest of the program, because it
// refers to a function-local static.
const QList<HelpPage>& LWHelpPages::all() {
    // The local static is initialized on the first call only; C++ makes that first initialization
    // thread-safe if two threads arrive together. Later calls return the same list without
    // rebuilding the pages. QList's operator+ appends the application's pages after the shared
    // ones, so elements 0 and 1 are always the look and about pages.
    static const QList<HelpPage> pages = sharedPages() + applicationPages();
    return pages;
}
