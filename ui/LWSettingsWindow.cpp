/*
 * Builds and runs the application's one settings window: the ElevenLabs key, the voiceover voice
 * and its preview, the transcription engine with Whisper model downloads and the graphics card,
 * the spelling status, the delivery checks, the timing rules and the translation panel. Each user
 * edit goes straight to ELSettings, WhisperModels or the attached LWStore. Their change signals
 * call refresh, refreshVoices, refreshModels, showLimits or showTiming, which rewrite the widgets
 * under QSignalBlocker so the rewrite does not feed back into the setters. showShared keeps a
 * single instance that closing only hides. The store and the spelling object arrive later through
 * setChecks and setSpelling, and their fields stay disabled or empty while none is set.
 */
#include "LWSettingsWindow.h"

#include "BCStyleSheet.h"
#include "BCUI.h"
#include "BCWheelGuard.h"
#include "ELPreviewPlayer.h"
#include "LWSpelling.h"
#include "LWStore.h"
#include "LWTranslationPanel.h"
#include "Transcriber.h"
#include "WhisperEngine.h"
#include "WhisperModels.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Dynamic property name under which each engine button keeps its engine's integer value; the
// button group also uses that integer as the button id.
const char* const engineProperty = "engine";

// Caption of each segment button in the engine choice; a value outside the three cases gets an
// empty string.
QString engineTitle(ELSettings::Engine engine) {
    switch (engine) {
    case ELSettings::Engine::whisper:
        return QStringLiteral("Whisper (free, offline)");
    case ELSettings::Engine::apple:
        return QStringLiteral("PocketSphinx (offline)");
    case ELSettings::Engine::elevenlabs:
        return QStringLiteral("ElevenLabs Scribe");
    }
    return {};
}

// The engine as the unsure-word threshold's label names it.
QString engineName(LWEngine engine) {
    switch (engine) {
    case LWEngine::whisper:
        return QStringLiteral("Whisper");
    case LWEngine::offline:
        return QStringLiteral("PocketSphinx");
    case LWEngine::scribe:
        return QStringLiteral("ElevenLabs Scribe");
    }
    return {};
}

// Makes a word-wrapped, mouse-selectable label; dim only tags it with the "caption" property, so
// its look comes from whatever style sheet selects on that property.
QLabel* wrapped(const QString& text, QWidget* parent, bool dim = false) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (dim)
        label->setProperty("caption", true);
    return label;
}

} // namespace

// The panels are built first, then the model signals are connected, then applyLook and the three
// refresh calls fill every widget from the current settings.
LWSettingsWindow::LWSettingsWindow(ELSettings& el, WhisperModels& wm, QWidget* parent)
    : QWidget(parent, Qt::Window), m_el(el), m_wm(wm), m_player(new ELPreviewPlayer(this)) {
    BCWheelGuard::install(); // scrolling the settings changes none of them
    setObjectName(QStringLiteral("root"));
    setWindowTitle(QStringLiteral("Settings"));
    // A starting size only; fitScreen later shrinks it to the screen's free area.
    resize(680, 760);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    // Gets the same object name as the window, so styling keyed on "root" also reaches the content
    // inside the scroll area.
    content->setObjectName(QStringLiteral("root"));
    auto* column = new QVBoxLayout(content);

    // The chrome title: the product's short name over the window's own.
    m_title = new QLabel(content);
    // Rich text is needed because applyLook writes HTML spans with font sizes into this label.
    m_title->setTextFormat(Qt::RichText);
    column->addWidget(m_title);
    column->addWidget(buildKeyPanel());
    column->addWidget(buildVoicePanel());
    column->addWidget(buildEnginePanel());
    // Spelling: the dictionary of the transcription language, or the package that adds one.
    QVBoxLayout* spellingBody = nullptr;
    // panel hands back the new frame and fills spellingBody with that frame's layout through the
    // reference argument.
    QWidget* spellingPanel = panel(QStringLiteral("Spelling"), spellingBody);
    // Left empty until setSpelling supplies a spelling object.
    m_spellingText = wrapped(QString(), spellingPanel, true);
    spellingBody->addWidget(m_spellingText);
    column->addWidget(spellingPanel);
    column->addWidget(buildChecksPanel());
    column->addWidget(buildTimingPanel());
    // Receives its store later, through setChecks.
    m_translation = new LWTranslationPanel(content);
    column->addWidget(m_translation);
    // The stretch keeps the panels packed at the top when the window is taller than they are.
    column->addStretch(1);
    scroll->setWidget(content);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // Close stays in view below the scrolling panels; Escape does the same.
    m_closeRow = new QHBoxLayout;
    m_closeRow->addStretch(1);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    // Without this, pressing Enter in a field could trigger Close as the default button.
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    m_closeRow->addWidget(m_close);
    outer->addLayout(m_closeRow);

    // Key, engine, status, busy and Scribe model changes all rewrite the same widgets, so they
    // share refresh; engineChanged also reaches showLimits below, because the unsure threshold
    // depends on the engine.
    for (auto signal :
         {&ELSettings::hasKeyChanged, &ELSettings::engineChanged, &ELSettings::statusChanged,
          &ELSettings::busyChanged, &ELSettings::scribeModelChanged})
        connect(&m_el, signal, this, &LWSettingsWindow::refresh);
    for (auto signal : {&ELSettings::voicesChanged, &ELSettings::modelsChanged,
                        &ELSettings::voiceIDChanged, &ELSettings::modelIDChanged})
        connect(&m_el, signal, this, &LWSettingsWindow::refreshVoices);
    connect(&m_wm, &WhisperModels::changed, this, &LWSettingsWindow::refreshModels);
    connect(&m_el, &ELSettings::engineChanged, this, &LWSettingsWindow::showLimits);
    // The preview button shows Stop only while the player plays, so every playing change calls
    // refresh again.
    connect(m_player, &ELPreviewPlayer::playingChanged, this, &LWSettingsWindow::refresh);
    connect(&BCUI::shared(), &BCUI::zoomChanged, this, &LWSettingsWindow::applyLook);
    connect(&BCUI::shared(), &BCUI::themeChanged, this, &LWSettingsWindow::applyLook);
    // The look goes first so the fonts and minimum size are in place; refreshVoices and
    // refreshModels each end by calling refresh once more.
    applyLook();
    refresh();
    refreshVoices();
    refreshModels();
}

// Swaps the spelling object whose status text fills the Spelling panel; all connections from the
// previous object to this window are dropped first, so its changes no longer reach the label.
void LWSettingsWindow::setSpelling(LWSpelling* spelling) {
    if (m_spelling)
        disconnect(m_spelling, nullptr, this, nullptr);
    m_spelling = spelling;
    // Reads m_spelling each time it runs, so it always shows the object that is current at that
    // moment, and an empty text when there is none.
    const auto show = [this] {
        m_spellingText->setText(m_spelling ? m_spelling->statusText() : QString());
    };
    if (spelling) {
        connect(spelling, &LWSpelling::changed, this, show);
        // The store (and its spelling) may go before this window, which lives until quitting.
        connect(spelling, &QObject::destroyed, this, [this] { m_spellingText->clear(); });
    }
    // Shows the status at once; passing null clears the label.
    show();
}

// Builds four limit fields whose index i ties together the fields table, the switch in the handler
// and the values array in showLimits, so those three must keep the same order.
QWidget* LWSettingsWindow::buildChecksPanel() {
    QVBoxLayout* body = nullptr;
    QWidget* frame = panel(QStringLiteral("Delivery checks"), body);
    body->addWidget(wrapped(QStringLiteral("Captions that break these limits are marked in the "
                                           "list and on the lane; Next Problem (F8) walks them. "
                                           "Line length and the shortest caption follow the "
                                           "caption rules."),
                            frame, true));
    struct Field {
        QString label;
        double low, high, step;
        int decimals;
        QString suffix;
    };
    // Example: the gap field runs from 0 to 1 s in steps of 0.001 with three decimals, so it can
    // be set to the millisecond.
    const Field fields[] = {
        {QStringLiteral("Fastest reading speed"), 5, 40, 1, 0,
         QStringLiteral(" characters per second")},
        {QStringLiteral("Longest time on screen"), 2, 20, 0.5, 1, QStringLiteral(" s")},
        {QStringLiteral("Shortest gap between captions"), 0, 1, 0.001, 3, QStringLiteral(" s")},
        {QStringLiteral("Mark words the recogniser was less sure of than"), 0, 100, 5, 0,
         QStringLiteral(" %")},
    };
    auto* grid = new QGridLayout;
    // Exactly one row per entry of fields.
    for (int i = 0; i < 4; ++i) {
        const Field& f = fields[i];
        auto* label = new QLabel(f.label, frame);
        label->setWordWrap(true);
        auto* box = new QDoubleSpinBox(frame);
        box->setRange(f.low, f.high);
        box->setSingleStep(f.step);
        box->setDecimals(f.decimals);
        box->setSuffix(f.suffix);
        box->setAccessibleName(f.label);
        // With keyboard tracking off, valueChanged fires when typing is confirmed or focus leaves,
        // not on every keystroke, so the store is not written with half-typed numbers.
        box->setKeyboardTracking(false);
        label->setBuddy(box);
        grid->addWidget(label, i, 0);
        // The fourth label is kept because showLimits rewrites it with the chosen engine's name.
        if (i == 3)
            m_unsureLabel = label;
        grid->addWidget(box, i, 1);
        // m_limitFields ends up in the same order as i, which is how showLimits matches values to
        // boxes.
        m_limitFields.append(box);
        // Ignores edits while no store is attached; otherwise it reads the whole Limits, changes
        // one member and writes it back, so the other limits keep their stored values.
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, i](double value) {
            if (!m_checks)
                return;
            CaptionChecks::Limits limits = m_checks->checkLimits();
            switch (i) {
            case 0:
                limits.maxCharsPerSecond = value;
                break;
            case 1:
                limits.maxDuration = value;
                break;
            case 2:
                limits.minGap = value;
                break;
            default:
                // Each engine has a threshold of its own: this one is the chosen engine's.
                m_checks->setUnsureThreshold(chosenEngine(), value / 100);
                return;
            }
            m_checks->setCheckLimits(limits);
        });
    }
    grid->setColumnStretch(0, 1);
    body->addLayout(grid);
    // At construction no store is attached yet, so this fills the boxes with the Limits defaults
    // and disables them.
    showLimits();
    return frame;
}

// Builds the frame-snapping checkbox and the shot-change threshold; both write to the store and
// are refilled by showTiming.
QWidget* LWSettingsWindow::buildTimingPanel() {
    QVBoxLayout* body = nullptr;
    QWidget* frame = panel(QStringLiteral("Timing to the picture"), body);
    m_snap = new QCheckBox(QStringLiteral("Snap times to frames"), frame);
    body->addWidget(m_snap);
    body->addWidget(wrapped(QStringLiteral("For a video, every edit lands on one of its frames and "
                                           "the nudge keys move one frame. Exports keep "
                                           "milliseconds."),
                            frame, true));
    auto* row = new QHBoxLayout;
    auto* label =
        new QLabel(QStringLiteral("A shot change is a picture change of at least"), frame);
    label->setWordWrap(true);
    m_shotField = new QDoubleSpinBox(frame);
    // The threshold is entered as a whole percentage from 1 to 99 and kept in the store as a
    // fraction.
    m_shotField->setRange(1, 99);
    m_shotField->setSingleStep(1);
    m_shotField->setDecimals(0);
    m_shotField->setSuffix(QStringLiteral(" %"));
    m_shotField->setKeyboardTracking(false);
    m_shotField->setAccessibleName(QStringLiteral("Shot change threshold"));
    label->setBuddy(m_shotField);
    row->addWidget(label, 1);
    row->addWidget(m_shotField);
    body->addLayout(row);
    body->addWidget(wrapped(QStringLiteral("Lower finds more shot changes (soft cuts), higher "
                                           "fewer; the open video is searched again."),
                            frame, true));
    // Without a store the toggle goes nowhere; showTiming disables the box in that case anyway.
    connect(m_snap, &QCheckBox::toggled, this, [this](bool on) {
        if (m_checks)
            m_checks->setSnapToFramesChosen(on);
    });
    // Example: 25 % is stored as 0.25.
    connect(m_shotField, &QDoubleSpinBox::valueChanged, this, [this](double percent) {
        if (m_checks)
            m_checks->setShotThreshold(percent / 100);
    });
    showTiming();
    return frame;
}

// Copies the store's timing rules into the two widgets; the blockers keep these writes from
// calling the store's setters back.
void LWSettingsWindow::showTiming() {
    const QSignalBlocker quietBox(m_snap);
    const QSignalBlocker quietField(m_shotField);
    m_snap->setChecked(m_checks ? m_checks->snapToFramesChosen() : true);
    // Converts the stored fraction to a whole percentage: 0.253 is shown as 25.
    m_shotField->setValue(m_checks ? std::round(m_checks->shotThreshold() * 100) : 0);
    m_snap->setEnabled(m_checks != nullptr);
    m_shotField->setEnabled(m_checks != nullptr);
}

// Maps the ELSettings engine through its raw value into the LWEngine that the transcription code
// and the unsure thresholds use.
LWEngine LWSettingsWindow::chosenEngine() const {
    return LWTranscription::engineFromPreference(ELSettings::rawValue(m_el.engine()));
}

// Attaches a store, or detaches with null; signals from the previous store to this window are
// dropped first, and the translation panel receives the same store, null included.
void LWSettingsWindow::setChecks(LWStore* store) {
    if (m_checks)
        disconnect(m_checks, nullptr, this, nullptr);
    m_checks = store;
    m_translation->setStore(store);
    if (store) {
        connect(store, &LWStore::checkLimitsChanged, this, &LWSettingsWindow::showLimits);
        connect(store, &LWStore::timingRulesChanged, this, &LWSettingsWindow::showTiming);
    }
    // Refills both panels, which also enables or disables their fields according to whether a
    // store is now attached.
    showLimits();
    showTiming();
}

// Copies the check limits and the chosen engine's unsure threshold into the four boxes, using
// default limits and the engine's default threshold when no store is attached.
void LWSettingsWindow::showLimits() {
    const CaptionChecks::Limits limits =
        m_checks ? m_checks->checkLimits() : CaptionChecks::Limits{};
    // The unsure-word threshold is the chosen engine's (each scores on a scale of its own).
    const LWEngine engine = chosenEngine();
    const double unsure = m_checks ? m_checks->unsureThreshold(engine)
                                   : LWTranscription::defaultUnsureThreshold(engine);
    m_unsureLabel->setText(
        QStringLiteral("Mark words %1 was less sure of than").arg(engineName(engine)));
    // Same order as the fields in buildChecksPanel; the threshold is a fraction shown as a
    // percentage, so 0.35 appears as 35.
    const double values[] = {limits.maxCharsPerSecond, limits.maxDuration, limits.minGap,
                             unsure * 100};
    for (int i = 0; i < m_limitFields.size(); ++i) {
        // Blocked per box, so a refill after an engine change does not write the previous box
        // value into the new engine's threshold.
        const QSignalBlocker quiet(m_limitFields[i]);
        m_limitFields[i]->setValue(values[i]);
        m_limitFields[i]->setEnabled(m_checks != nullptr);
    }
}

// The preview player is a child of the window and is stopped before destruction goes on.
LWSettingsWindow::~LWSettingsWindow() {
    // The settings may already be gone when the window is deleted after the application's end.
    m_player->stop();
}

// Returns the one settings window, creating it on the first call; the static QPointer becomes null
// once the window is deleted, so a later call builds a new one.
LWSettingsWindow& LWSettingsWindow::showShared(ELSettings& settings, WhisperModels& models) {
    static QPointer<LWSettingsWindow> window;
    if (!window) {
        window = new LWSettingsWindow(settings, models);
        // With delete-on-close off, closing the window only hides it.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        // Lives as long as the application; closing only hides it.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, window.data(),
                         &QObject::deleteLater);
    }
    // Every call fits the window to its screen, shows it, brings it to the front and gives it
    // focus.
    window->fitScreen();
    window->show();
    window->raise();
    window->activateWindow();
    return *window;
}

// Shrinks the window to the free area of its screen, or of the primary screen if it has none, and
// moves it back onto that area if it hangs off an edge.
void LWSettingsWindow::fitScreen() {
    const QScreen* shown = screen() ? screen() : QApplication::primaryScreen();
    if (!shown)
        return;
    // Never larger than the screen's free area, whatever the zoom was when it was last open;
    // the panels scroll instead.
    const QRect free = shown->availableGeometry();
    // The frame margins are the difference between the framed and unframed rectangles; before the
    // desktop has framed the window the frame geometry is invalid and the margins count as zero.
    const QMargins frame = isWindow() && frameGeometry().isValid()
                               ? QMargins(geometry().left() - frameGeometry().left(),
                                          geometry().top() - frameGeometry().top(),
                                          frameGeometry().right() - geometry().right(),
                                          frameGeometry().bottom() - geometry().bottom())
                               : QMargins();
    // Example: a free area of 1920×1040 with margins of 1, 30, 1 and 1 leaves room for a 1918×1009
    // window, so a 680×760 window keeps its size.
    const QSize room = free.size().shrunkBy(frame);
    // The minimum size is lowered first, because resize cannot go below it.
    setMinimumSize(minimumSize().boundedTo(room));
    resize(size().boundedTo(room));
    // And within it: a window left partly off the screen comes back.
    QRect place = frameGeometry().isValid() ? frameGeometry() : geometry();
    if (!free.contains(place)) {
        // The left edge is kept between the free area's left and the last position where the whole
        // width still fits; the max keeps the clamp's lower bound below its upper when the window
        // is wider than the area. Example: free right 1919 and width 680 give a limit of 1240, so
        // a window at 1500 moves to 1240.
        place.moveLeft(std::clamp(place.left(), free.left(),
                                  std::max(free.left(), free.right() - place.width() + 1)));
        place.moveTop(std::clamp(place.top(), free.top(),
                                 std::max(free.top(), free.bottom() - place.height() + 1)));
        move(place.topLeft());
    }
}

// Only a bare Escape closes the window; Escape with a modifier, and every other key, goes to the
// base class.
void LWSettingsWindow::keyPressEvent(QKeyEvent* event) {
    // Escape closes the window, as it does a dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Describes the chosen engine for the text under the segment buttons; for Scribe without a saved
// key it adds that Whisper is used instead.
QString LWSettingsWindow::engineDescription(ELSettings::Engine engine, bool hasKey) {
    switch (engine) {
    case ELSettings::Engine::whisper:
        return QStringLiteral("Recommended. Runs entirely on this computer: free, no account, "
                              "works offline, and the sound never leaves your computer.");
    case ELSettings::Engine::apple:
        return QStringLiteral("The built-in PocketSphinx recognizer. Fine for clear speech; weak "
                              "on songs and music.");
    case ELSettings::Engine::elevenlabs: {
        QString text = QStringLiteral("The sound track is uploaded to ElevenLabs for "
                                      "transcription. Word timings become captions.");
        if (!hasKey)
            text +=
                QStringLiteral(" No key saved: the free Whisper engine is used until you add one.");
        return text;
    }
    }
    return {};
}

// Builds one status line for each of the three engines, whichever is chosen, so the user sees what
// can run right now.
QString LWSettingsWindow::engineReadiness(const WhisperModel& model, bool modelInstalled,
                                          const QStringList& offlineLanguages, bool hasKey) {
    QStringList lines;
    // An installed model names itself; otherwise the line gives its name and its download size as
    // formatted by WhisperModels::byteCount.
    lines << (modelInstalled
                  ? QStringLiteral("Whisper: ready (%1 is on this computer).").arg(model.name)
                  : QStringLiteral("Whisper: needs a one-time download of %1 (%2) first.")
                        .arg(model.name, WhisperModels::byteCount(model.bytes)));
    // The languages are joined in the locale's list style, for example "English, French and
    // German" in an English locale.
    lines << (offlineLanguages.isEmpty()
                  ? QStringLiteral("PocketSphinx: no language model is installed.")
                  : QStringLiteral("PocketSphinx: ready for %1.")
                        .arg(QLocale().createSeparatedList(offlineLanguages)));
    lines << (hasKey
                  ? QStringLiteral("ElevenLabs Scribe: ready with your key (needs the internet).")
                  : QStringLiteral("ElevenLabs Scribe: no key saved: the free Whisper engine is "
                                   "used until you add one."));
    return QStringLiteral("Can run now:\n") + lines.join(u'\n');
}

// Key status shown at the top of the key panel; without a key it names the site where one is made,
// as ELError::websiteDomain reports it.
QString LWSettingsWindow::keyStatusText(bool hasKey) {
    if (hasKey)
        return QStringLiteral("A key is saved in this computer's keyring.");
    return QStringLiteral("No key is saved. Make one on %1 under Developers > API Keys and "
                          "paste it below. Lorowen Pro includes no key of its own: your own "
                          "ElevenLabs plan pays for what you use.")
        .arg(ELError::websiteDomain());
}

// Returns why a preview cannot start, or nullopt when it can; a missing key is reported before a
// missing voice.
std::optional<QString> LWSettingsWindow::previewRefusal(bool hasKey, const QString& voiceID) {
    if (!hasKey)
        return QStringLiteral("The preview speaks through ElevenLabs: save your API key above, "
                              "click Load Voices and pick a voice, then try again.");
    if (voiceID.isEmpty())
        return QStringLiteral("Choose a voice first: click Load Voices and pick one.");
    return std::nullopt;
}

// Shortens a path inside the home folder to start with "~": /home/u/.local/share/models becomes
// ~/.local/share/models. Adding "/" to the home path makes sure the home folder itself, and a
// sibling whose name merely begins the same way, are left as they are.
QString LWSettingsWindow::folderText(const QString& folder) {
    QString shown = QDir::cleanPath(folder);
    const QString home = QDir::cleanPath(QDir::homePath());
    if (shown.startsWith(home + u'/'))
        shown = u'~' + shown.mid(home.size());
    return QStringLiteral("Models are downloaded once from Hugging Face, checked with a SHA-256 "
                          "safety checksum, and kept in “%1”.")
        .arg(QDir::toNativeSeparators(shown));
}

// Makes a headed panel frame and returns it, handing its layout back through body so the caller
// adds rows under the heading; aside, when given, sits at the right end of the heading row.
QWidget* LWSettingsWindow::panel(const QString& heading, QVBoxLayout*& body, QWidget* aside) {
    auto* frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("panel"));
    // A plain QWidget paints a style-sheet background only with this attribute set.
    frame->setAttribute(Qt::WA_StyledBackground, true);
    body = new QVBoxLayout(frame);
    auto* top = new QHBoxLayout;
    auto* title = new QLabel(heading, frame);
    title->setProperty("heading", true);
    top->addWidget(title, 1);
    if (aside)
        top->addWidget(aside);
    body->addLayout(top);
    return frame;
}

// Builds the key status, the masked key field with its Save and Remove buttons, and the line
// showing ELSettings status messages.
QWidget* LWSettingsWindow::buildKeyPanel() {
    QVBoxLayout* body = nullptr;
    QWidget* frame = panel(QStringLiteral("ElevenLabs API key (your own account)"), body);
    m_keyStatus = wrapped(QString(), frame, true);
    body->addWidget(m_keyStatus);

    auto* row = new QHBoxLayout;
    m_keyField = new QLineEdit(frame);
    m_keyField->setEchoMode(QLineEdit::Password);
    m_keyField->setAccessibleName(QStringLiteral("API key"));
    row->addWidget(m_keyField, 1);
    m_saveKey = new QPushButton(QStringLiteral("Save Key"), frame);
    row->addWidget(m_saveKey);
    m_removeKey = new QPushButton(QStringLiteral("Remove"), frame);
    row->addWidget(m_removeKey);
    body->addLayout(row);
    m_status = wrapped(QString(), frame);
    body->addWidget(m_status);

    // Every edit of the field calls refresh, which enables Save only while the field holds more
    // than whitespace.
    connect(m_keyField, &QLineEdit::textChanged, this, &LWSettingsWindow::refresh);
    connect(m_saveKey, &QPushButton::clicked, this, [this] {
        // A field of only whitespace is never saved; the text that is saved is passed as typed,
        // and the field is cleared afterwards so the key does not stay in view.
        if (m_keyField->text().trimmed().isEmpty())
            return;
        m_el.setKey(m_keyField->text());
        m_keyField->clear();
    });
    // Removal goes straight to ELSettings; its hasKeyChanged signal then refreshes this window.
    connect(m_removeKey, &QPushButton::clicked, &m_el, &ELSettings::removeKey);
    return frame;
}

// Builds the voice and model choices, the preview text and the preview button; the voice and model
// lists are filled by refreshVoices.
QWidget* LWSettingsWindow::buildVoicePanel() {
    // Made before the panel so it can serve as the heading row's side button; refresh sets its
    // text.
    m_loadVoices = new QPushButton(this);
    QVBoxLayout* body = nullptr;
    QWidget* frame = panel(QStringLiteral("Voiceover voice"), body, m_loadVoices);
    connect(m_loadVoices, &QPushButton::clicked, &m_el, &ELSettings::load);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Voice"), frame), 0, 0);
    m_voice = new QComboBox(frame);
    grid->addWidget(m_voice, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Model"), frame), 1, 0);
    m_model = new QComboBox(frame);
    grid->addWidget(m_model, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Preview text"), frame), 2, 0);
    m_previewText = new QLineEdit(ELSettings::defaultPreviewText(), frame);
    // Puts the cursor at the start so the beginning of a long default text is what shows.
    m_previewText->setCursorPosition(0);
    grid->addWidget(m_previewText, 2, 1);
    grid->setColumnStretch(1, 1);
    body->addLayout(grid);

    auto* row = new QHBoxLayout;
    m_previewButton = new QPushButton(frame);
    row->addWidget(m_previewButton);
    row->addWidget(wrapped(QStringLiteral("Uses a few ElevenLabs credits."), frame, true), 1);
    body->addLayout(row);
    m_previewNote = wrapped(QString(), frame);
    // Hidden until preview refuses to run.
    m_previewNote->hide();
    body->addWidget(m_previewNote);

    // activated comes only from the user, so the list rebuilds in refreshVoices never write a
    // voice back; placeholder items carry empty data and are ignored.
    connect(m_voice, &QComboBox::activated, this, [this](int index) {
        const QString id = m_voice->itemData(index).toString();
        if (!id.isEmpty())
            m_el.setVoiceID(id); // remembered at once
    });
    connect(m_model, &QComboBox::activated, this, [this](int index) {
        const QString id = m_model->itemData(index).toString();
        if (!id.isEmpty())
            m_el.setModelID(id);
    });
    connect(m_previewButton, &QPushButton::clicked, this, &LWSettingsWindow::preview);
    return frame;
}

// Builds the engine segment buttons, the engine descriptions, the Scribe model row and the Whisper
// block with its model rows, folder, graphics card and silence option.
QWidget* LWSettingsWindow::buildEnginePanel() {
    QVBoxLayout* body = nullptr;
    QWidget* frame = panel(QStringLiteral("Transcription engine"), body);

    // A segmented choice: three lit buttons, one of them on.
    auto* segment = new QHBoxLayout;
    segment->setSpacing(0);
    m_engines = new QButtonGroup(frame);
    m_engines->setExclusive(true);
    // Each button's id in the group is the engine's integer, so m_engines->button(int(engine))
    // finds the engine's button again in refresh and engineButton.
    for (const ELSettings::Engine engine : ELSettings::engines()) {
        auto* button = new QPushButton(engineTitle(engine), frame);
        button->setCheckable(true);
        button->setProperty(engineProperty, int(engine));
        button->setMinimumWidth(1); // the three share the width, however narrow
        button->setProperty("segment", true);
        m_engines->addButton(button, int(engine));
        segment->addWidget(button, 1);
    }
    body->addLayout(segment);
    // A click only stores the engine; the resulting engineChanged runs refresh, which checks and
    // lights the matching button.
    connect(m_engines, &QButtonGroup::idClicked, this,
            [this](int id) { m_el.setEngine(ELSettings::Engine(id)); });

    m_engineText = wrapped(QString(), frame, true);
    body->addWidget(m_engineText);
    m_readyText = wrapped(QString(), frame, true);
    m_readyText->setAccessibleName(QStringLiteral("Engines ready"));
    body->addWidget(m_readyText);
    // Collects each language Transcriber supports once, by name, for the PocketSphinx line of
    // engineReadiness.
    for (const auto& [id, name] : Transcriber::languages())
        if (Transcriber::supports(id) && !m_offlineLanguages.contains(name))
            m_offlineLanguages.append(name);

    m_scribeRow = new QWidget(frame);
    auto* scribeLine = new QHBoxLayout(m_scribeRow);
    scribeLine->setContentsMargins(0, 0, 0, 0);
    scribeLine->addWidget(new QLabel(QStringLiteral("Scribe model"), m_scribeRow));
    m_scribe = new QComboBox(m_scribeRow);
    // The item data is the id passed to setScribeModel; refresh selects by that data and falls
    // back to the first item for an unknown id.
    m_scribe->addItem(QStringLiteral("Scribe v2 (most accurate)"), QStringLiteral("scribe_v2"));
    m_scribe->addItem(QStringLiteral("Scribe v1"), QStringLiteral("scribe_v1"));
    scribeLine->addWidget(m_scribe, 1);
    body->addWidget(m_scribeRow);
    connect(m_scribe, &QComboBox::activated, this,
            [this](int index) { m_el.setScribeModel(m_scribe->itemData(index).toString()); });

    // The Whisper models: every catalog choice, never the voice detector.
    m_whisperBlock = new QWidget(frame);
    auto* block = new QVBoxLayout(m_whisperBlock);
    block->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QGridLayout;
    m_marks = new QButtonGroup(m_whisperBlock);
    const QList<WhisperModel> models = WhisperModel::choices();
    // Each model takes two grid rows: row 2r holds its radio button and state controls, row 2r+1
    // its note across both columns, so model 1 uses rows 2 and 3.
    for (qsizetype i = 0; i < models.size(); ++i) {
        const WhisperModel& model = models[i];
        const int r = int(i);
        ModelRow row;
        row.id = model.id;
        row.mark = new QRadioButton(model.name, m_whisperBlock);
        row.mark->setToolTip(model.note);
        // The button id is the index into m_rows, which the idClicked handler below relies on.
        m_marks->addButton(row.mark, r);
        grid->addWidget(row.mark, 2 * r, 0);
        // The model's one-line note, under its name.
        row.note = wrapped(model.note, m_whisperBlock, true);
        row.note->setAccessibleName(model.name);
        // Indents the note by the radio indicator and its spacing, so the note lines up with the
        // model's name.
        row.note->setIndent(style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                            style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing));
        grid->addWidget(row.note, 2 * r + 1, 0, 1, 2);

        auto* right = new QHBoxLayout;
        row.installed = new QLabel(QStringLiteral("✓ On this computer"), m_whisperBlock);
        row.installed->setProperty("caption", true);
        row.remove = new QPushButton(QStringLiteral("Remove"), m_whisperBlock);
        row.bar = new QProgressBar(m_whisperBlock);
        // A range of 0 to 1000 gives the bar a step of a tenth of a percent; refreshModels scales
        // the download fraction to match.
        row.bar->setRange(0, 1000);
        row.bar->setTextVisible(false);
        row.percent = new QLabel(m_whisperBlock);
        row.stop = new QPushButton(QStringLiteral("Stop"), m_whisperBlock);
        row.download = new QPushButton(QStringLiteral("Download"), m_whisperBlock);
        // All six controls go into the row; refreshModels shows only those that fit the model's
        // installed or downloading state.
        for (QWidget* part :
             {static_cast<QWidget*>(row.installed), static_cast<QWidget*>(row.remove),
              static_cast<QWidget*>(row.bar), static_cast<QWidget*>(row.percent),
              static_cast<QWidget*>(row.stop), static_cast<QWidget*>(row.download)})
            right->addWidget(part);
        grid->addLayout(right, 2 * r, 1, Qt::AlignRight);

        // The model is captured by value, so each button acts on its own row's model.
        connect(row.remove, &QPushButton::clicked, this, [this, model] { m_wm.remove(model); });
        connect(row.stop, &QPushButton::clicked, &m_wm, &WhisperModels::stopDownload);
        connect(row.download, &QPushButton::clicked, this, [this, model] {
            // The click chooses the model even when another download keeps this one waiting.
            m_wm.setModelID(model.id);
            m_wm.startDownload(model);
        });
        m_rows.append(row);
    }
    grid->setColumnStretch(0, 1);
    block->addLayout(grid);
    // Turns the clicked index back into the row's model id.
    connect(m_marks, &QButtonGroup::idClicked, this,
            [this](int index) { m_wm.setModelID(m_rows.at(index).id); });

    m_modelStatus = wrapped(QString(), m_whisperBlock);
    block->addWidget(m_modelStatus);
    // The folder the models really live in (it follows XDG_DATA_HOME).
    m_folderText = wrapped(folderText(WhisperModels::folder()), m_whisperBlock, true);
    block->addWidget(m_folderText);
    auto* folderRow = new QHBoxLayout;
    auto* folder = new QPushButton(QStringLiteral("Show Folder"), m_whisperBlock);
    connect(folder, &QPushButton::clicked, &m_wm, &WhisperModels::showFolder);
    folderRow->addWidget(folder);
    folderRow->addStretch(1);
    block->addLayout(folderRow);
    block->addWidget(buildGpuRow(m_whisperBlock));

    // The voice detector before Whisper (its file comes with the model's download).
    m_skipSilence =
        new QCheckBox(QStringLiteral("Skip silence and music (recommended)"), m_whisperBlock);
    // Starts from the stored choice; refreshModels keeps it in step afterwards.
    m_skipSilence->setChecked(m_wm.skipSilence());
    block->addWidget(m_skipSilence);
    auto* skipText = wrapped(QStringLiteral("A small voice detector finds the speech first, so "
                                            "Whisper never invents lines in silence or music "
                                            "and finishes sooner. Captions keep the file's "
                                            "times."),
                             m_whisperBlock, true);
    skipText->setIndent(style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                        style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing));
    block->addWidget(skipText);
    connect(m_skipSilence, &QCheckBox::toggled, &m_wm, &WhisperModels::setSkipSilence);
    body->addWidget(m_whisperBlock);
    return frame;
}

// Builds the graphics-card checkbox and its explanation; the box stays disabled until a usable
// card is known.
QWidget* LWSettingsWindow::buildGpuRow(QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    m_gpu = new QCheckBox(QStringLiteral("Use the graphics card for Whisper"), row);
    m_gpu->setEnabled(false);
    column->addWidget(m_gpu);
    m_gpuText = wrapped(QStringLiteral("Looking for a graphics card…"), row, true);
    m_gpuText->setIndent(style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                         style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing));
    column->addWidget(m_gpuText);
    // The preference is stored only when a card was chosen.
    connect(m_gpu, &QCheckBox::toggled, this, [this](bool on) {
        if (m_card)
            m_wm.setUseGPU(on);
    });

    // The search runs on its own thread from the application's start (main starts it); its
    // answer is shown when it is there, without holding up this window.
    const auto show = [this] {
        showDevices(WhisperDevices::found(), WhisperDevices::acceptCpuFromEnvironment(),
                    WhisperEngine::cliURL(true).has_value());
    };
    if (WhisperDevices::foundYet()) {
        show();
    } else {
        // Checks every 100 ms until the search has answered, then deletes itself and shows the
        // result; as a child of the window, the timer ends with it.
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [poll, show] {
            if (!WhisperDevices::foundYet())
                return;
            poll->deleteLater();
            show();
        });
        poll->start(100);
    }
    return row;
}

void LWSettingsWindow::showDevices(const QList<WhisperDevices::Device>& devices, bool acceptCpu,
                                   bool variantInstalled) {
    // Picks the device Whisper would use on the graphics card; m_card stays empty when none
    // qualifies, and that empty value is what keeps the checkbox disabled.
    m_card = WhisperDevices::choose(WhisperDevices::Want::gpu, true, devices, acceptCpu,
                                    variantInstalled);
    if (m_card)
        m_gpuText->setText(
            QStringLiteral("Found: %1 — %2. When it fails, Whisper runs on the processor.")
                .arg(m_card->name, WhisperDevices::kindName(m_card->kind)));
    else if (!variantInstalled)
        m_gpuText->setText(QStringLiteral("The graphics-card version of the Whisper engine isn't "
                                          "installed, so Whisper runs on the processor."));
    else
        m_gpuText->setText(QStringLiteral("No graphics card that Whisper can use was found (a "
                                          "Vulkan driver is needed), so Whisper runs on the "
                                          "processor."));
    // Brings the checkbox in line with the card just chosen.
    refreshGpu();
}

// Returns early while the checkbox has not been built; otherwise the box is enabled only with a
// chosen card and checked only when there is a card and the user wants it used.
void LWSettingsWindow::refreshGpu() {
    if (!m_gpu)
        return;
    // Keeps the programmatic check from calling setUseGPU.
    const QSignalBlocker quiet(m_gpu);
    m_gpu->setEnabled(m_card.has_value());
    m_gpu->setChecked(m_card && m_wm.useGPU());
}

// Looks up the button whose id is the engine's integer, or nullptr if there is none.
QAbstractButton* LWSettingsWindow::engineButton(ELSettings::Engine engine) const {
    return m_engines->button(int(engine));
}

// The model ids in the order of their rows.
QStringList LWSettingsWindow::modelRowIds() const {
    QStringList ids;
    for (const ModelRow& row : m_rows)
        ids.append(row.id);
    return ids;
}

// Linear search by model id; the returned pointer points into m_rows and is null when no row has
// that id.
const LWSettingsWindow::ModelRow* LWSettingsWindow::row(const QString& id) const {
    for (const ModelRow& candidate : m_rows)
        if (candidate.id == id)
            return &candidate;
    return nullptr;
}

// This accessor and the four after it return the named control of a model's row, or nullptr for an
// unknown id.
QPushButton* LWSettingsWindow::downloadButton(const QString& modelID) const {
    const ModelRow* found = row(modelID);
    return found ? found->download : nullptr;
}

QPushButton* LWSettingsWindow::removeButton(const QString& modelID) const {
    const ModelRow* found = row(modelID);
    return found ? found->remove : nullptr;
}

QPushButton* LWSettingsWindow::stopButton(const QString& modelID) const {
    const ModelRow* found = row(modelID);
    return found ? found->stop : nullptr;
}

QProgressBar* LWSettingsWindow::progressBar(const QString& modelID) const {
    const ModelRow* found = row(modelID);
    return found ? found->bar : nullptr;
}

QLabel* LWSettingsWindow::noteLabel(const QString& modelID) const {
    const ModelRow* found = row(modelID);
    return found ? found->note : nullptr;
}

// A click while the preview is playing stops it; otherwise the preview starts only if
// previewRefusal has no objection.
void LWSettingsWindow::preview() {
    if (m_player->playing()) {
        m_player->stop();
        return;
    }
    // Until the keyring has answered, the preview reads the key itself and says what it found.
    const std::optional<QString> refusal =
        previewRefusal(m_el.hasKey() || !m_el.keyChecked(), m_el.voiceID());
    // The note shows the refusal text and is hidden when there is none.
    m_previewNote->setText(refusal.value_or(QString()));
    m_previewNote->setVisible(refusal.has_value());
    if (refusal)
        return;
    // While busy, refresh shows "Generating…" and disables the button.
    m_previewBusy = true;
    refresh();
    // The completion callback may run after the window is deleted; the QPointer makes it do
    // nothing then.
    const QPointer<LWSettingsWindow> self(this);
    m_el.preview(m_previewText->text(), *m_player, [self] {
        if (!self)
            return;
        self->m_previewBusy = false;
        self->refresh();
    });
}

// Cancels the request in ELSettings and stops whatever the player is already playing.
void LWSettingsWindow::stopPreview() {
    m_el.stopPreview();
    m_player->stop();
}

void LWSettingsWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Closed or hidden by the application; a minimised window (a spontaneous hide) plays on.
    if (!event->spontaneous())
        stopPreview();
}

// A show that the application asked for fits the window twice, now and again once the event loop
// has run.
void LWSettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        fitScreen();
        // Again once the desktop has put its frame around the window.
        QTimer::singleShot(0, this, &LWSettingsWindow::fitScreen);
    }
    // Every show, restores included, loads the voices when there is a key, no voice list yet and
    // no request in progress.
    if (m_el.hasKey() && m_el.voices().isEmpty() && !m_el.busy())
        m_el.load();
}

// Rewrites the key panel, the voice buttons and the engine panel from ELSettings, WhisperModels
// and the player; many signals call it, so it only reads state and sets widgets.
void LWSettingsWindow::refresh() {
    const bool hasKey = m_el.hasKey();
    m_keyStatus->setText(keyStatusText(hasKey));
    m_keyField->setPlaceholderText(hasKey ? QStringLiteral("Paste a new key to replace it")
                                          : QStringLiteral("Paste your API key"));
    // Save is enabled only for a field that holds more than whitespace.
    m_saveKey->setEnabled(!m_keyField->text().trimmed().isEmpty());
    m_removeKey->setVisible(hasKey);
    m_status->setText(m_el.status());
    m_status->setVisible(!m_el.status().isEmpty());

    // The button reads "Reload" once any voice is listed, and it can be used only with a key while
    // nothing is loading.
    m_loadVoices->setText(m_el.voices().isEmpty() ? QStringLiteral("Load Voices")
                                                  : QStringLiteral("Reload"));
    m_loadVoices->setEnabled(hasKey && !m_el.busy());
    if (m_player->playing())
        m_previewButton->setText(QStringLiteral("Stop"));
    else
        m_previewButton->setText(m_previewBusy ? QStringLiteral("Generating…")
                                               : QStringLiteral("Preview Voice"));
    // The button stays usable while playing, so Stop works, and is disabled only while a preview
    // is being generated.
    m_previewButton->setEnabled(m_player->playing() || !m_previewBusy);
    if (!m_previewNote->isHidden()) {
        // A refusal on show follows the key and the voice: it goes once both are there.
        const std::optional<QString> refusal = previewRefusal(hasKey, m_el.voiceID());
        m_previewNote->setText(refusal.value_or(QString()));
        m_previewNote->setVisible(refusal.has_value());
    }

    const ELSettings::Engine engine = m_el.engine();
    // The group is exclusive, so checking the engine's button unchecks the others.
    if (QAbstractButton* chosen = m_engines->button(int(engine)))
        chosen->setChecked(true);
    // The "lit" property mirrors the checked state for the style sheet.
    for (QAbstractButton* button : m_engines->buttons())
        button->setProperty("lit", button->isChecked());
    m_engineText->setText(engineDescription(engine, hasKey));
    // Readiness follows the Whisper model chosen in WhisperModels, whether or not Whisper is the
    // chosen engine.
    const WhisperModel chosenModel = WhisperModel::byID(m_wm.modelID());
    m_readyText->setText(
        engineReadiness(chosenModel, m_wm.installed(chosenModel), m_offlineLanguages, hasKey));
    // The Scribe row shows only for ElevenLabs and the Whisper block only for Whisper, so
    // PocketSphinx shows neither.
    m_scribeRow->setVisible(engine == ELSettings::Engine::elevenlabs);
    const int scribe = m_scribe->findData(m_el.scribeModel());
    // An unknown Scribe model falls back to the first item.
    m_scribe->setCurrentIndex(scribe < 0 ? 0 : scribe);
    m_whisperBlock->setVisible(engine == ELSettings::Engine::whisper);
    // The lit property changed: let the style sheet see it.
    for (QAbstractButton* button : m_engines->buttons())
        button->style()->polish(button);
}

// Refills the voice and model lists from ELSettings with their signals blocked, then refreshes the
// rest.
void LWSettingsWindow::refreshVoices() {
    {
        const QSignalBlocker quiet(m_voice);
        m_voice->clear();
        bool listed = false;
        for (const ELVoice& voice : m_el.voices()) {
            m_voice->addItem(voice.name, voice.id);
            listed = listed || voice.id == m_el.voiceID();
        }
        // The placeholder item has empty data, so choosing it does nothing in the activated
        // handler.
        if (!listed) {
            // The stored voice is not among the loaded ones (or none is stored yet).
            m_voice->insertItem(0,
                                m_el.voiceID().isEmpty() ? QStringLiteral("— load your voices —")
                                                         : QStringLiteral("Saved voice"),
                                QString());
            m_voice->setCurrentIndex(0);
        } else {
            // listed is true here, so findData finds the stored voice.
            m_voice->setCurrentIndex(m_voice->findData(m_el.voiceID()));
        }
    }
    {
        const QSignalBlocker quiet(m_model);
        m_model->clear();
        for (const ELModel& model : m_el.models())
            m_model->addItem(model.name, model.id);
        int chosen = m_model->findData(m_el.modelID());
        if (chosen < 0) {
            // A model id that no loaded model has is shown as its raw id, with empty data so
            // choosing it writes nothing.
            m_model->insertItem(0, m_el.modelID(), QString());
            chosen = 0;
        }
        m_model->setCurrentIndex(chosen);
    }
    refresh();
}

// Refreshes the silence option, the marks and state controls of every model row, the download
// status and the graphics-card box, then the engines' readiness.
void LWSettingsWindow::refreshModels() {
    if (m_skipSilence) {
        const QSignalBlocker quiet(m_skipSilence);
        m_skipSilence->setChecked(m_wm.skipSilence());
    }
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        ModelRow& row = m_rows[i];
        const WhisperModel model = WhisperModel::byID(row.id);
        const bool installed = m_wm.installed(model);
        const bool downloading = m_wm.downloading() == row.id;
        row.mark->setChecked(row.id == m_wm.modelID());
        // A row shows exactly one state: the tick and Remove when installed and not downloading,
        // the bar, percent and Stop while downloading, and Download otherwise.
        row.installed->setVisible(installed && !downloading);
        row.remove->setVisible(installed && !downloading);
        row.bar->setVisible(downloading);
        row.percent->setVisible(downloading);
        row.stop->setVisible(downloading);
        row.download->setVisible(!installed && !downloading);
        if (downloading) {
            // The fraction is scaled to the bar's 0–1000 range and, separately, to a whole
            // percent: 0.4567 gives 457 and "46%".
            row.bar->setValue(int(std::lround(m_wm.fraction() * 1000)));
            row.percent->setText(QStringLiteral("%1%").arg(std::lround(m_wm.fraction() * 100)));
        }
    }
    // The status line shows only when WhisperModels reports one.
    m_modelStatus->setText(m_wm.status().value_or(QString()));
    m_modelStatus->setVisible(m_wm.status().has_value());
    refreshGpu();
    refresh(); // the engines' readiness follows the models
}

// Rebuilds the style sheet, title, sizes and fonts from the current theme and zoom; runs at
// construction and on every zoom or theme change.
void LWSettingsWindow::applyLook() {
    const BCUI& ui = BCUI::shared();
    // Two rules follow the shared sheet: headings in bold, and segment buttons padded by px(4)
    // vertically and px(3) horizontally at the current zoom.
    setStyleSheet(BCStyleSheet::build(ui.theme(), ui.zoom()) +
                  QStringLiteral("\nQLabel[heading=\"true\"] { font-weight: bold; }"
                                 "\nQPushButton[segment=\"true\"] { padding: %1px %2px; }")
                      .arg(ui.px(4))
                      .arg(ui.px(3)));
    m_title->setText(QStringLiteral("<span style=\"font-size:%1pt; font-weight:700\">Lorowen</span>"
                                    "&nbsp;&nbsp;<span style=\"font-size:%2pt\">Settings</span>")
                         .arg(BCFont(20).pointSizeF())
                         .arg(BCFont(15).pointSizeF()));
    // A larger zoom raises the minimum size, so a visible window is fitted to its screen again,
    // which can also lower the minimum to the room available.
    setMinimumSize(ui.px(560), ui.px(600));
    m_closeRow->setContentsMargins(ui.px(12), ui.px(6), ui.px(12), ui.px(12));
    if (isVisible())
        fitScreen();
    // Every child gets the base font first; the engine buttons are then set smaller, so the order
    // of these two loops matters.
    for (QWidget* child : findChildren<QWidget*>())
        child->setFont(BCFont(13));
    for (QAbstractButton* button : m_engines->buttons())
        button->setFont(BCFont(12));
}
