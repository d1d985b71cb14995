// The store's project autosave: every change of the captions is written to the open media
// file's project 0.8 s after the last change, and comes back when that file is opened again.
#include "BCError.h"
#include "LWFormats.h"
#include "LWProject.h"
#include "LWStore.h"

#include <QFile>
#include <QFileInfo>

void LWStore::scheduleAutosave() {
    m_saveTimer.start();
}

void LWStore::flushAutosave() {
    if (!m_saveTimer.isActive())
        return;
    m_saveTimer.stop();
    autosave();
}

void LWStore::autosave() {
    m_saveTimer.stop();
    if (!m_media || m_autosaveBlocked)
        return;
    // The name given at opening: the media file's identity changes once it is moved or deleted.
    const QString path = m_projectPath;
    try {
        LWFormats::writeAtomically(
            path, LWProject::encode(LWProject::Project{
                      .captions = m_captions,
                      .soundTrack = rememberedSoundTrack(),
                      .translationLanguage = m_translationLanguage,
                      .engine = m_captionsEngine ? LWTranscription::engineKey(*m_captionsEngine)
                                                 : QString()}));
    } catch (const BCError& e) {
        // Said once, not on every keystroke; the captions stay in memory.
        if (m_autosaveFailureNote.isEmpty()) {
            m_autosaveFailureNote =
                e.message() +
                QStringLiteral(" Your captions are still open and will be saved with your next "
                               "change.");
            setNote(m_autosaveFailureNote);
        }
        return;
    }
    if (!m_autosaveFailureNote.isEmpty()) {
        if (m_note == m_autosaveFailureNote)
            setNote(QString());
        m_autosaveFailureNote.clear();
    }
}

std::optional<int> LWStore::rememberedSoundTrack() const {
    if (m_sound.soundTrack == m_soundDefault)
        return std::nullopt;
    return m_sound.soundTrack + 1;
}

void LWStore::setTranslationLanguage(const QString& code) {
    const QString taken = LWProject::isLanguageCode(code) ? code : QString();
    if (taken == m_translationLanguage)
        return;
    m_translationLanguage = taken;
    emit translationLanguageChanged();
    scheduleAutosave();
}

std::optional<Captions> LWStore::loadAutosave(const BCOpenedMedia& media) {
    m_autosaveBlocked = false;
    if (!m_translationLanguage.isEmpty()) {
        m_translationLanguage.clear();
        emit translationLanguageChanged();
    }
    const QString path = LWProject::fileFor(media.original.toLocalFile());
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return std::nullopt;
    // A project that is there but can't be read (no permission, a read error) may hold work:
    // it is left alone, and nothing is saved over it until a later open can read it.
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        m_autosaveBlocked = true;
        setNote(QStringLiteral("The captions saved earlier for “%1” can't be read (%2), so they "
                               "are left as they are and your changes to this file are not saved "
                               "automatically until they can be read.")
                    .arg(QFileInfo(media.original.toLocalFile()).fileName(), file.errorString()));
        return std::nullopt;
    }
    file.close();
    const auto project = LWProject::decodeProject(bytes);
    if (!project) {
        LWProject::setAside(path);
        return std::nullopt;
    }
    // The sound track chosen last time, when the file still has it.
    if (project->soundTrack && m_media && m_media->original == media.original &&
        *project->soundTrack <= int(m_sound.audioTracks.size()))
        m_sound.soundTrack = *project->soundTrack - 1;
    const std::optional<Captions> captions = project->captions;
    if (captions->isEmpty())
        return std::nullopt;
    // The recogniser that made them: its unsure-word threshold marks their words.
    setCaptionsEngine(LWTranscription::engineFromKey(project->engine));
    if (!project->translationLanguage.isEmpty()) {
        m_translationLanguage = project->translationLanguage;
        emit translationLanguageChanged();
    }
    setNote(QStringLiteral("Restored %1 captions you made for this file earlier.")
                .arg(captions->size()));
    return captions;
}
