/*
 * Builds a scrolling list with one block per Whisper model, holding its name, size, note, state
 * and Download and Remove buttons, above a progress bar with Stop, a status line and the Close and
 * Show Folder buttons. Every button forwards to the shared WhisperModels object, and the dialog
 * keeps no model state of its own beyond its widgets. Whenever the models emit changed, refresh
 * reads the installed, downloading and running states again and re-enables the buttons, so the
 * dialog follows a download as it goes on.
 */
#include "LWModelsDialog.h"

#include "BCControls.h"
#include "WhisperModels.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The choosable models followed by the voice detector. Both the constructor and refresh index
// m_rows by position in this list, so it must come out in the same order each time it is built.
QList<WhisperModel> rows() {
    return WhisperModel::choices() << WhisperModel::voiceDetector();
}

} // namespace

LWModelsDialog::LWModelsDialog(WhisperModels& shared, QWidget* parent)
    : QDialog(parent), m_models(shared) {
    setWindowTitle(QStringLiteral("Whisper Models"));
    // The models scroll above the buttons when the screen is short of room (a large zoom on a
    // laptop's screen); each model's size, state and buttons wrap under its name, so the panel
    // is never wider than the screen.
    auto* layout = new QVBoxLayout(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(m_scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* intro = new QLabel(
        QStringLiteral("Whisper models are downloaded once and kept on this computer. After "
                       "that, transcription is free and works offline."),
        body);
    intro->setWordWrap(true);
    column->addWidget(intro);

    m_choice = new QButtonGroup(this);
    const QList<WhisperModel> models = rows();
    for (qsizetype i = 0; i < models.size(); ++i) {
        const WhisperModel& model = models[i];
        // Only the first choices().size() entries get a radio button, and each button's id is its
        // index, which the idClicked handler maps back through choices().at(id). The voice
        // detector after them gets a plain label: it can be downloaded or removed but never
        // chosen.
        const bool choosable = i < WhisperModel::choices().size();
        auto* heading = new QHBoxLayout;
        QWidget* title = nullptr;
        if (choosable) {
            auto* radio = new QRadioButton(model.name, body);
            m_choice->addButton(radio, int(i));
            title = radio;
        } else {
            title = new QLabel(model.name, body);
        }
        heading->addWidget(title, 1);
        heading->addWidget(new QLabel(WhisperModels::byteCount(model.bytes), body));
        column->addSpacing(8);
        column->addLayout(heading);
        auto* note = new QLabel(model.note, body);
        note->setWordWrap(true);
        note->setEnabled(false);
        column->addWidget(note);
        Row row;
        row.state = new QLabel(body);
        row.download = new QPushButton(QStringLiteral("Download"), body);
        row.remove = new QPushButton(QStringLiteral("Remove"), body);
        auto* actions = new QHBoxLayout;
        actions->addWidget(row.state, 1);
        actions->addWidget(row.download);
        actions->addWidget(row.remove);
        column->addLayout(actions);
        // Each lambda captures its row's model by value, so the button acts on that model however
        // the list is rebuilt later.
        connect(row.download, &QPushButton::clicked, this,
                [this, model] { m_models.startDownload(model); });
        connect(row.remove, &QPushButton::clicked, this, [this, model] { m_models.remove(model); });
        m_rows.append(row);
    }
    column->addStretch(1);
    m_scroll->setWidget(body);
    layout->addWidget(m_scroll, 1);
    connect(m_choice, &QButtonGroup::idClicked, this,
            [this](int id) { m_models.setModelID(WhisperModel::choices().at(id).id); });

    auto* progressRow = new QHBoxLayout;
    m_progress = new QProgressBar(this);
    // The bar counts in thousandths, so refresh shows the fraction in finer steps than whole
    // percents.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    connect(m_stop, &QPushButton::clicked, this, [this] { m_models.stopDownload(); });
    progressRow->addWidget(m_progress, 1);
    progressRow->addWidget(m_stop);
    layout->addLayout(progressRow);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* folder =
        buttons->addButton(QStringLiteral("Show Folder"), QDialogButtonBox::ActionRole);
    connect(folder, &QPushButton::clicked, this, [this] { m_models.showFolder(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);

    connect(&m_models, &WhisperModels::changed, this, &LWModelsDialog::refresh);
    // Called here as well, so the first showing already reflects the current state rather than
    // waiting for the first change.
    refresh();
}

void LWModelsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The fit to the screen happens only on the first showing, so a size the user gives the dialog
    // later is kept when it is shown again.
    if (!m_sized) {
        m_sized = true;
        BCFitDialogToScreen(this, m_scroll);
    }
}

void LWModelsDialog::refresh() {
    const QList<WhisperModel> models = rows();
    // Busy covers both a running task and a download in progress; while either holds, no further
    // download can be started.
    const bool busy = m_models.taskRunning() || m_models.downloading().has_value();
    for (qsizetype i = 0; i < models.size(); ++i) {
        const WhisperModel& model = models[i];
        const bool installed = m_models.installed(model);
        Row& row = m_rows[i];
        if (m_models.downloading() == model.id)
            row.state->setText(QStringLiteral("Downloading…"));
        else
            row.state->setText(installed ? QStringLiteral("Installed")
                                         : QStringLiteral("Not downloaded"));
        row.download->setEnabled(!installed && !busy);
        // A model can be removed while another one downloads, but not the one being downloaded.
        row.remove->setEnabled(installed && m_models.downloading() != model.id);
        // The voice detector's index has no button in the group, so button returns null and the
        // check is skipped for it.
        if (QAbstractButton* radio = m_choice->button(int(i)))
            radio->setChecked(model.id == m_models.modelID());
    }
    // A fraction of 0.25 shows as 250 of the bar's 1000 steps.
    m_progress->setValue(int(m_models.fraction() * 1000));
    m_progress->setVisible(busy);
    // Stop follows taskRunning alone, while the bar also shows whenever a download is reported.
    m_stop->setVisible(m_models.taskRunning());
    m_status->setText(m_models.status().value_or(QString()));
}
