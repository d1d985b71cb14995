/*
 * Builds the main window around one LWStore it owns: a header, a monitor column (program monitor
 * over the lane), a bay column that stacks the caption list, style and export bays behind a
 * three-way selector, and a status bar, each given a reference to the same store. Menu actions
 * call store slots directly, and their enabled states are refreshed from the store's busy, media
 * and captions signals. applyLook reapplies the style sheet, palette, fonts and sizes whenever
 * zoom, theme or screen change, and only after setting the minimum size does it fit the bay column
 * and then the window to the screen. Closing asks first while a job runs, and the destructor
 * deletes the views before the store.
 */
#include "LWMainWindow.h"

#include "BCAccessible.h"
#include "BCControls.h"
#include "BCFileDrop.h"
#include "BCStyleSheet.h"
#include "BCUI.h"
#include "BCWheelGuard.h"
#include "LWExportBay.h"
#include "LWFindBar.h"
#include "LWFormats.h"
#include "LWHeader.h"
#include "LWHelpWindow.h"
#include "LWKeyFilter.h"
#include "LWLane.h"
#include "LWLyricsSheet.h"
#include "LWModelsDialog.h"
#include "LWMonitor.h"
#include "LWQtPlayer.h"
#include "LWSettingsWindow.h"
#include "LWStack.h"
#include "LWStatusBar.h"
#include "LWStore.h"
#include "LWStyleBay.h"
#include "LWTimingRulesDialog.h"
#include "LWTranslateDialog.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <utility>

LWMainWindow::LWMainWindow(const LWServices& services)
    : m_hooks(this), m_store(std::make_unique<LWStore>(m_hooks, services)) {
    BCAccessible::install();
    BCWheelGuard::install();
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("BRCT Lorowen Pro"));
    // The first size, within the screen's free area on a small screen (1366 × 768 laptops).
    resize(QSize(1360, 860).boundedTo(screenRoom()));
    setAcceptDrops(true);

    auto* root = new BCRoot(this);
    root->setObjectName(QStringLiteral("root"));
    auto* page = new QVBoxLayout(root);
    m_header = new LWHeader(*m_store, root);
    page->addWidget(m_header);
    auto* middle = new QHBoxLayout;
    // Kept because fitBayColumn reads the middle row's spacing when it works out the bay column's
    // width.
    m_middle = middle;
    // Kept so fitBayColumn can measure the monitor column's minimum width.
    m_left = buildMonitorColumn();
    // Stretch 1 gives the monitor column all spare width; the bay column's width is fixed by
    // fitBayColumn instead.
    middle->addWidget(m_left, 1);
    middle->addWidget(buildBayColumn());
    page->addLayout(middle, 1);
    m_status = new LWStatusBar(*m_store, root);
    page->addWidget(m_status);
    setCentralWidget(root);

    buildMenus();
    // The returned sheet is owned by the window and shows and hides itself from the store's
    // showLyricsSheet flag, so no pointer to it is kept here.
    LWLyricsSheet::attach(*m_store, this);
    m_keys = new LWKeyFilter(*m_store, *this);
    m_keys->setDeleteAreas({m_stack, m_lane});
    // Installed on the application rather than the window, so it sees key events for every widget;
    // the destructor removes it again.
    qApp->installEventFilter(m_keys);

    connect(m_store.get(), &LWStore::mediaChanged, this, &LWMainWindow::refreshTitle);
    // A caption added from another bay: the list comes forward to take its text.
    connect(m_store.get(), &LWStore::captionAdded, this, [this](const QUuid& id) {
        // Index 0 is the caption list; when it is already in front nothing is done here.
        if (bay() != 0) {
            showBay(0);
            m_stack->list()->editText(id);
        }
    });
    connect(m_store.get(), &LWStore::busyChanged, this, &LWMainWindow::refreshTitle);
    connect(&BCUI::shared(), &BCUI::zoomChanged, this, &LWMainWindow::applyLook);
    connect(&BCUI::shared(), &BCUI::themeChanged, this, &LWMainWindow::applyLook);
    // Run once by hand because the connected signals only fire on later changes; applyLook needs
    // the menus, which buildMenus has just made.
    applyLook();
    refreshTitle();
}

void LWMainWindow::closeEvent(QCloseEvent* event) {
    // Quitting while a job runs would throw its work away: the person decides.
    if (m_store->isBusy()) {
        const QString what = m_store->workName();
        // Answer 0 is the first button, "Stop and Quit"; any other answer keeps the window open.
        // The job name is upper-cased at its first letter only where it starts the sentence.
        const int answer = m_hooks.question(
            QStringLiteral("Stop %1 and quit?").arg(what),
            QStringLiteral("%1 is still running. Quitting now stops it, and what it has done so "
                           "far is lost.")
                .arg(what.left(1).toUpper() + what.mid(1)),
            {QStringLiteral("Stop and Quit"), QStringLiteral("Keep Working")});
        if (answer != 0) {
            event->ignore();
            return;
        }
        // The job is cancelled before the base handler accepts the close.
        m_store->cancelWork();
    }
    // Reached with no job running, or after the job was cancelled.
    QMainWindow::closeEvent(event);
}

void LWMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Moved to a screen of another size, the window and its bay column fit that one.
    if (!m_followsScreen && windowHandle()) {
        m_followsScreen = true;
        connect(windowHandle(), &QWindow::screenChanged, this, &LWMainWindow::applyLook);
    }
}

void LWMainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Only URL drags are accepted; anything else is left ignored and produces no drop.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void LWMainWindow::dropEvent(QDropEvent* event) {
    QList<QUrl> files;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Remote URLs are dropped; a drop of only remote URLs does nothing.
        if (url.isLocalFile())
            files.append(url);
    }
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // A caption file dropped on the caption list is imported.
    const QPoint onList = m_stack->mapFrom(this, event->position().toPoint());
    // Only when the caption bay is in front and the point lies inside it; otherwise, or when no
    // dropped file has a caption extension, the drop falls through to opening media.
    if (m_bays->currentWidget() == m_stack && m_stack->rect().contains(onList)) {
        const QStringList& captionExts = LWFormats::captionExts();
        const BCFileDrop::Result captions =
            BCFileDrop::filter(files, QSet<QString>(captionExts.cbegin(), captionExts.cend()));
        if (!captions.accepted.isEmpty()) {
            // Only the first accepted caption file is imported; the others are ignored.
            m_store->importCaptions(captions.accepted.first().toLocalFile());
            return;
        }
    }
    // Anywhere else the first video or audio file among them is opened.
    const QStringList& mediaExts = LWFormats::exts();
    const BCFileDrop::Result media =
        BCFileDrop::filter(files, QSet<QString>(mediaExts.cbegin(), mediaExts.cend()));
    // The filter's alert is shown instead of opening anything.
    if (media.alert)
        m_hooks.alert(media.alert->title, media.alert->message);
    else
        m_store->open(media.accepted.first().toLocalFile());
}

LWMainWindow::~LWMainWindow() {
    // Removed first so no key events reach a window that is being torn down.
    qApp->removeEventFilter(m_keys);
    // Written out while the store and all its state are still whole.
    m_store->flushAutosave();
    // The views go while the store they read still exists: a time field that has the focus
    // reads the store as it loses it, and the store (a member) would be gone before the
    // children the QWidget destructor deletes.
    delete takeCentralWidget();
}

QWidget* LWMainWindow::buildMonitorColumn() {
    auto* column = new BCPanel(this, 12, 10);
    auto* layout = new QVBoxLayout(column);

    auto* heading = new QHBoxLayout;
    heading->addWidget(new BCCaption(QStringLiteral("Program monitor"), column));
    heading->addStretch(1);
    // Shown only for a converted file; refreshTitle sets its visibility.
    m_converted = new QLabel(QStringLiteral("CONVERTED COPY"), column);
    m_converted->setProperty("lcd", true);
    m_converted->setToolTip(QStringLiteral("This file could not be played directly; a converted "
                                           "copy is shown and used for export"));
    heading->addWidget(m_converted);
    // Visible only while a job runs, again set by refreshTitle.
    m_stop = new BCChromeButton(QStringLiteral("stop.fill"), QStringLiteral("Stop"), column);
    m_stop->setCompact(true);
    m_stop->setToolTip(QStringLiteral("Stop the current job (Ctrl+.)"));
    connect(m_stop, &QToolButton::clicked, m_store.get(), &LWStore::cancelWork);
    heading->addWidget(m_stop);
    auto* safe = new BCSwitch(QStringLiteral("Safe area"), column);
    // Starts on, and NoFocus keeps Tab from stopping on it.
    safe->setChecked(true);
    safe->setFocusPolicy(Qt::NoFocus);
    heading->addWidget(safe);
    layout->addLayout(heading);

    m_monitor = new LWMonitor(*m_store, column);
    // Only when the store's player is the Qt player is its video routed into the monitor's sink;
    // any other player is left alone.
    if (auto* qtPlayer = dynamic_cast<LWQtPlayer*>(&m_store->player()))
        qtPlayer->mediaPlayer().setVideoSink(m_monitor->videoSink());
    connect(safe, &QCheckBox::toggled, m_monitor, &LWMonitor::setSafeArea);
    // Stretch 1 lets the monitor take the column's spare height; the lane's height is fixed in
    // applyLook.
    layout->addWidget(m_monitor, 1);

    m_lane = new LWLane(*m_store, column);
    layout->addWidget(m_lane);
    return column;
}

QWidget* LWMainWindow::buildBayColumn() {
    m_right = new BCPanel(this, 12, 10);
    auto* layout = new QVBoxLayout(m_right);
    m_selector = new BCSegment(m_right);
    m_selector->setAccessibleName(QStringLiteral("Bays"));
    // The selector values 0, 1 and 2 must match the stacked widget's indices, which come from the
    // order of the addWidget calls below.
    m_selector->addItem(0, QStringLiteral("Captions"));
    m_selector->addItem(1, QStringLiteral("Style"));
    m_selector->addItem(2, QStringLiteral("Export"));
    connect(m_selector, &BCSegment::chosen, this,
            [this](const QVariant& bay) { showBay(bay.toInt()); });
    layout->addWidget(m_selector);

    m_bays = new QStackedWidget(m_right);
    m_stack = new LWStack(*m_store, m_bays);
    m_bays->addWidget(m_stack);

    // The style bay becomes index 1 and the export bay index 2; unlike the caption list, both sit
    // in scroll areas.
    for (QWidget* bay : {static_cast<QWidget*>(new LWStyleBay(*m_store)),
                         static_cast<QWidget*>(m_exportBay = new LWExportBay(*m_store))}) {
        auto* scroll = new QScrollArea(m_bays);
        scroll->setObjectName(QStringLiteral("bay"));
        scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the controls, which scroll into view
        scroll->setWidgetResizable(true);
        // With widgetResizable and no horizontal bar, the content is narrowed to the column's
        // width rather than scrolled sideways.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(bay);
        m_bays->addWidget(scroll);
    }
    layout->addWidget(m_bays, 1);
    // Shown once so the selector's highlight matches the stacked widget from the start.
    showBay(0);
    return m_right;
}

void LWMainWindow::showBay(int bay) {
    // Out-of-range values are clamped, so showBay(5) shows the export bay and showBay(-1) the
    // captions; the selector then reads back the index actually shown.
    m_bays->setCurrentIndex(std::clamp(bay, 0, 2));
    m_selector->setSelection(m_bays->currentIndex());
    // A bay resized while hidden (a zoom shown in another bay) can be sized again as it is
    // shown, after its layout has been laid out at the old width: it is laid out anew.
    if (auto* scroll = qobject_cast<QScrollArea*>(m_bays->currentWidget())) {
        QLayout* content = scroll->widget()->layout();
        if (content->geometry() != scroll->widget()->rect()) {
            content->invalidate();
            content->activate();
        }
    }
}

int LWMainWindow::bay() const {
    return m_bays->currentIndex();
}

void LWMainWindow::applyLook() {
    const BCUI& ui = BCUI::shared();
    setStyleSheet(BCStyleSheet::build(ui.theme(), ui.zoom()));
    // Dialogs (file, message, colour) take the theme's colours for what the sheet leaves alone.
    QApplication::setPalette(BCStyleSheet::palette(ui.theme()));
    // Every widget without a font of its own follows the application font.
    QApplication::setFont(BCFont(13));
    // A style sheet fixes each widget's font when it is polished, so a later application font
    // does not reach them: every widget without a font of its own gets the zoomed one here, and
    // widgets made later inherit it from the window.
    const QFont body = BCFont(13);
    setFont(body);
    // Setting a font sets WA_SetFont, so without the bcBodyFont mark a widget given the body font
    // here would be skipped on the next zoom; the mark lets it keep following the zoom.
    for (QWidget* child : findChildren<QWidget*>()) {
        if (!child->testAttribute(Qt::WA_SetFont) || child->property("bcBodyFont").toBool()) {
            child->setFont(body);
            child->setProperty("bcBodyFont", true);
        }
    }
    // The cast relies on the central widget's layout being the QVBoxLayout the constructor made.
    auto* page = static_cast<QVBoxLayout*>(centralWidget()->layout());
    page->setContentsMargins(ui.px(12), ui.px(12), ui.px(12), ui.px(8));
    page->setSpacing(ui.px(10));
    const QSize room = screenRoom();
    // The lane is capped at two sevenths of the free height: with px(150) at 225 and a room 700
    // high, 700 * 2 / 7 is 200, so the lane is 200 high.
    m_lane->setFixedHeight(std::min(ui.px(150), room.height() * 2 / 7));
    m_lane->applyLook();
    m_stack->applyLook();
    m_header->applyLook();
    m_status->applyLook();
    // The smallest window that still fits everything grows with the zoom, within the screen's
    // free area (the bays scroll when it is short of room).
    setMinimumSize(QSize(ui.px(1080), ui.px(700)).boundedTo(room));
    // fitBayColumn reads minimumWidth(), so it must follow setMinimumSize; fitScreen then works on
    // the final sizes.
    fitBayColumn();
    fitScreen();
    if (m_zoomLabel)
        m_zoomLabel->setText(QStringLiteral("Interface Zoom: %1%").arg(qRound(ui.zoom() * 100)));
    if (m_themes) {
        // The theme whose id matches the current one is checked in the menu.
        for (QAction* item : m_themes->actions())
            item->setChecked(item->data().toString() == ui.theme().id);
    }
}

void LWMainWindow::fitBayColumn() {
    // The bay column (and its panel's padding) keeps its size where the window has room; at a
    // large zoom on a small screen it takes what the monitor column leaves in the narrowest
    // window, and its content scrolls, wraps or shortens to fit. Measured once the controls
    // have their zoomed fonts and sizes.
    const BCUI& ui = BCUI::shared();
    // Invalidated so the monitor column's minimum size hint reflects the fonts and sizes just
    // applied.
    m_left->layout()->invalidate();
    const QMargins page = centralWidget()->layout()->contentsMargins();
    // (The middle row's spacing is the page's, which it inherits.)
    const int spare = minimumWidth() - page.left() - page.right() -
                      std::max(m_middle->spacing(), centralWidget()->layout()->spacing()) -
                      m_left->minimumSizeHint().width();
    // The bay column gets the smaller of its full width (400 plus 10 of padding per side, zoomed)
    // and the spare width, and never less than 1 when the spare width is zero or negative.
    m_right->setFixedWidth(std::max(1, std::min(ui.px(400 + 2 * 10), spare)));
}

QRect LWMainWindow::screenArea() const {
    // The primary screen stands in when the window has no screen yet; without any screen a fixed
    // 1366 × 768 area is used.
    const QScreen* shown = screen() ? screen() : QApplication::primaryScreen();
    return shown ? shown->availableGeometry() : QRect(0, 0, 1366, 768);
}

QSize LWMainWindow::screenRoom() const {
    // The free area less the frame the desktop draws around the window.
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    // The frame margins are only known once the window is visible and its frame encloses its
    // geometry; before that they count as zero.
    const QSize margins = isVisible() && frame.isValid() && frame.contains(inner)
                              ? frame.size() - inner.size()
                              : QSize(0, 0);
    // E.g. a frame of 1362 × 892 around a 1360 × 860 window leaves margins of 2 × 32, so a 1920 ×
    // 1040 free area gives a room of 1918 × 1008.
    return screenArea().size() - margins;
}

void LWMainWindow::fitScreen() {
    // Maximized and full-screen windows are left as they are.
    if (isMaximized() || isFullScreen())
        return;
    const QSize room = screenRoom();
    // Shrinks in each direction only as far as needed to fit the room.
    if (width() > room.width() || height() > room.height())
        resize(size().boundedTo(room));
    // A hidden window has no position on screen to correct yet.
    if (!isVisible())
        return;
    // A window the zoom made larger stays on the screen.
    const QRect free = screenArea();
    const QRect frame = frameGeometry();
    if (free.contains(frame))
        return;
    // The frame's top-left is clamped so the frame ends inside the free area; the std::max keeps
    // the upper bound at least the lower one when the frame is wider than the area, as std::clamp
    // needs. E.g. free x from 0 to 1919 and a 1400-wide frame at x 700: the bound is 1919 - 1400 +
    // 1 = 520, so it moves to x 520.
    const int x = std::clamp(frame.left(), free.left(),
                             std::max(free.left(), free.right() - frame.width() + 1));
    const int y = std::clamp(frame.top(), free.top(),
                             std::max(free.top(), free.bottom() - frame.height() + 1));
    // move() places a window by its frame, which is why frame coordinates were used above.
    move(x, y);
}

void LWMainWindow::refreshTitle() {
    const auto& media = m_store->media();
    // Connected to both mediaChanged and busyChanged, so title, badge and stop button follow both.
    setWindowTitle(media ? m_store->title() + QStringLiteral(" — BRCT Lorowen Pro")
                         : QStringLiteral("BRCT Lorowen Pro"));
    m_converted->setVisible(media && media->converted);
    m_stop->setVisible(m_store->isBusy());
}

void LWMainWindow::buildMenus() {
    LWStore* store = m_store.get();

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Open Video or Audio…"), QKeySequence::Open, store,
                    &LWStore::chooseFile);
    // The last files opened, read when the menu opens (a file may have gone since).
    QMenu* recent = file->addMenu(QStringLiteral("Open Recent"));
    recent->setObjectName(QStringLiteral("openRecent"));
    // The list is rebuilt on each aboutToShow and once here so the menu has entries before it is
    // first opened.
    const auto fillRecent = [store, recent] {
        recent->clear();
        const QStringList files = store->recentFiles();
        for (const QString& path : files) {
            QAction* item = recent->addAction(QFileInfo(path).fileName(), store,
                                              [store, path] { store->open(path); });
            item->setToolTip(path);
            item->setStatusTip(path);
        }
        if (files.isEmpty())
            recent->addAction(QStringLiteral("No Recent Files"))->setEnabled(false);
        recent->addSeparator();
        QAction* clear =
            recent->addAction(QStringLiteral("Clear Menu"), store, &LWStore::clearRecentFiles);
        // "Clear Menu" is greyed out when there is nothing to clear.
        clear->setEnabled(!files.isEmpty());
    };
    connect(recent, &QMenu::aboutToShow, recent, fillRecent);
    fillRecent();
    QMenu* import = file->addMenu(QStringLiteral("Import"));
    import->addAction(QStringLiteral("Captions File (SRT, VTT, ASS, TTML, SBV)…"),
                      QKeySequence(QStringLiteral("Ctrl+Shift+I")), store,
                      &LWStore::importSubtitles);
    QAction* fromTracks = import->addAction(QStringLiteral("From This File's Subtitle Tracks…"),
                                            store, &LWStore::importFileSubtitles);
    const auto refreshTracks = [store, fromTracks] {
        // Subtitle tracks can only be read from an opened file, so the action is off without
        // media.
        fromTracks->setEnabled(store->media().has_value());
    };
    connect(store, &LWStore::mediaChanged, fromTracks, refreshTracks);
    refreshTracks();
    import->addAction(QStringLiteral("Transcript…"), store, &LWStore::chooseTranscript);
    file->addSeparator();
    file->addAction(QStringLiteral("Export SRT…"), QKeySequence(QStringLiteral("Ctrl+Shift+E")),
                    store, [store] { store->exportText(LWStore::TextKind::srt, false); });
    file->addAction(QStringLiteral("Export VTT…"), store,
                    [store] { store->exportText(LWStore::TextKind::vtt, false); });
    file->addAction(QStringLiteral("Export TXT Transcript…"), store,
                    [store] { store->exportText(LWStore::TextKind::txt, false); });
    file->addAction(QStringLiteral("Export ASS with Caption Style…"), store,
                    [store] { store->exportText(LWStore::TextKind::ass, false); });
    file->addAction(QStringLiteral("Export TTML (IMSC)…"), store,
                    [store] { store->exportText(LWStore::TextKind::ttml, false); });
    file->addAction(QStringLiteral("Export SBV (YouTube)…"), store,
                    [store] { store->exportText(LWStore::TextKind::sbv, false); });
    file->addAction(QStringLiteral("Export Burned-in MP4…"),
                    QKeySequence(QStringLiteral("Ctrl+Alt+E")), store, &LWStore::exportBurnIn);
    file->addAction(QStringLiteral("Export MP4/MOV with Subtitle Track…"), store,
                    &LWStore::exportSoft);
    file->addAction(QStringLiteral("Export Voiceover (ElevenLabs)…"), store,
                    &LWStore::exportVoiceover);
    file->addSeparator();
    QAction* settings = file->addAction(
        QStringLiteral("Settings…"), QKeySequence(QStringLiteral("Ctrl+,")), this, [this] {
            // Each time, the shared settings window is shown and handed the store's spelling and
            // the store itself.
            LWSettingsWindow& window = LWSettingsWindow::showShared(m_store->services().elevenLabs,
                                                                    m_store->services().models);
            window.setSpelling(&m_store->spelling());
            window.setChecks(m_store.get());
        });
    // The preferences role lets the platform move this action to its usual place, such as the
    // application menu on macOS.
    settings->setMenuRole(QAction::PreferencesRole);
    file->addSeparator();
    // Goes through close(), so the busy-job question in closeEvent applies to Quit as well.
    file->addAction(QStringLiteral("Quit"), QKeySequence::Quit, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(QStringLiteral("Undo"), QKeySequence(QStringLiteral("Ctrl+Z")), store,
                    &LWStore::undo);
    edit->addAction(QStringLiteral("Redo"), QKeySequence(QStringLiteral("Ctrl+Shift+Z")), store,
                    &LWStore::redo);
    edit->addSeparator();
    // Find and replace work in the caption list, so they bring its bay forward.
    const auto findBar = [this] {
        // The caption list's bay comes forward before its find bar is used.
        showBay(0);
        return m_stack->findBar();
    };
    edit->addAction(QStringLiteral("Find…"), QKeySequence::Find, this,
                    [findBar] { findBar()->open(false); });
    edit->addAction(QStringLiteral("Find Next"), QKeySequence(Qt::Key_F3), this,
                    [findBar] { findBar()->findNext(true); });
    edit->addAction(QStringLiteral("Find Previous"), QKeySequence(Qt::SHIFT | Qt::Key_F3), this,
                    [findBar] { findBar()->findNext(false); });
    edit->addAction(QStringLiteral("Replace…"), QKeySequence(QStringLiteral("Ctrl+H")), this,
                    [findBar] { findBar()->open(true); });

    QMenu* captions = menuBar()->addMenu(QStringLiteral("&Captions"));
    QAction* transcribe = captions->addAction(QStringLiteral("Transcribe"),
                                              QKeySequence(QStringLiteral("Ctrl+Shift+T")), store,
                                              &LWStore::transcribe);
    // Off while a job runs and for a file without sound; without a file it offers the panel.
    const auto refreshTranscribe = [store, transcribe] {
        // E.g. with no file and no job it is on; with a file that has no audio it is off.
        transcribe->setEnabled(!store->isBusy() && (!store->media() || store->media()->hasAudio));
    };
    connect(store, &LWStore::busyChanged, transcribe, refreshTranscribe);
    connect(store, &LWStore::mediaChanged, transcribe, refreshTranscribe);
    refreshTranscribe();
    QAction* align =
        captions->addAction(QStringLiteral("Align to Speech…"), store, &LWStore::alignToSpeech);
    const auto refreshAlign = [store, align] {
        // Needs at least one caption besides the same job and audio conditions as Transcribe.
        align->setEnabled(!store->isBusy() && !store->captions().isEmpty() &&
                          (!store->media() || store->media()->hasAudio));
    };
    connect(store, &LWStore::busyChanged, align, refreshAlign);
    connect(store, &LWStore::mediaChanged, align, refreshAlign);
    connect(store, &LWStore::captionsChanged, align, refreshAlign);
    refreshAlign();
    QAction* translate = captions->addAction(
        QStringLiteral("Translate…"), QKeySequence(QStringLiteral("Ctrl+Shift+L")), this, [this] {
            // A new dialog each time, deleted when it closes; open() shows it window-modal.
            auto* dialog = new LWTranslateDialog(*m_store, this);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open();
        });
    const auto refreshTranslate = [store, translate] {
        translate->setEnabled(!store->isBusy() && !store->captions().isEmpty());
    };
    connect(store, &LWStore::busyChanged, translate, refreshTranslate);
    connect(store, &LWStore::captionsChanged, translate, refreshTranslate);
    refreshTranslate();
    captions->addAction(QStringLiteral("Add Caption at Playhead"),
                        QKeySequence(QStringLiteral("Ctrl+Shift+N")), store, &LWStore::addCaption);
    QAction* restore = captions->addAction(QStringLiteral("Restore Previous Captions"), store,
                                           &LWStore::restorePrevious);
    const auto refreshRestore = [store, restore] {
        // On only while the store holds a previous set of captions.
        restore->setEnabled(store->previousCaptions().has_value());
    };
    connect(store, &LWStore::previousCaptionsChanged, restore, refreshRestore);
    refreshRestore();
    captions->addAction(QStringLiteral("Stop Current Job"), QKeySequence(QStringLiteral("Ctrl+.")),
                        store, &LWStore::cancelWork);
    captions->addAction(QStringLiteral("Next Problem"), QKeySequence(Qt::Key_F8), store,
                        [store] { store->selectProblem(true); });
    captions->addAction(QStringLiteral("Previous Problem"), QKeySequence(Qt::SHIFT | Qt::Key_F8),
                        store, [store] { store->selectProblem(false); });
    captions->addAction(QStringLiteral("Next Unsure Word"), QKeySequence(Qt::CTRL | Qt::Key_F8),
                        store, [store] { store->selectUnsureWord(true); });
    captions->addAction(QStringLiteral("Previous Unsure Word"),
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F8), store,
                        [store] { store->selectUnsureWord(false); });
    captions->addAction(QStringLiteral("Whisper Models…"), this, [this] {
        // An existing dialog is reused, so only one is ever made, and it is parented to the window
        // rather than deleted on close.
        auto* dialog = findChild<LWModelsDialog*>();
        if (!dialog)
            dialog = new LWModelsDialog(m_store->services().models,
                                        this); // kept: a download goes on while it is hidden
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    });
    captions->addSeparator();
    captions->addAction(QStringLiteral("Delete Caption"), QKeySequence::Delete, this, [this] {
        // With no caption selected nothing happens.
        if (auto id = m_store->selected())
            m_store->deleteCaption(*id);
    });
    captions->addAction(QStringLiteral("Merge with Next"), this, [this] {
        // Without a selection Merge beeps instead.
        if (auto id = m_store->selected())
            m_store->mergeWithNext(*id);
        else
            m_hooks.beep();
    });
    QMenu* shift = captions->addMenu(QStringLiteral("Shift All Captions"));
    for (double by : {-0.5, -0.1, 0.1, 0.5}) {
        // Positive steps get an explicit "+", negative ones carry their own sign: -0.5 gives "-0.5
        // s", 0.1 gives "+0.1 s".
        shift->addAction(QStringLiteral("%1%2 s")
                             .arg(by > 0 ? QStringLiteral("+") : QString())
                             .arg(by, 0, 'f', 1),
                         store, [store, by] { store->shiftAll(by); });
    }
    captions->addAction(QStringLiteral("Apply Timing Rules…"), this, [this] {
        auto* dialog = new LWTimingRulesDialog(*m_store, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    captions->addAction(QStringLiteral("Re-wrap All Captions"), store, &LWStore::rewrap);
    captions->addAction(QStringLiteral("Delete All Captions"), store,
                        [store] { store->setCaptions({}); });

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    // A zoom may make the window larger (up to the screen's free area); Actual Size gives it
    // back the size it had before the zooming began.
    view->addAction(QStringLiteral("Zoom In"), QKeySequence(QStringLiteral("Ctrl+=")), this,
                    [this] {
                        // The size is recorded only on the first zoom step since the last Actual
                        // Size, so repeated zooming keeps the original size.
                        if (!m_sizeBeforeZoom)
                            m_sizeBeforeZoom = size();
                        BCUI::shared().zoomIn();
                    });
    view->addAction(QStringLiteral("Zoom Out"), QKeySequence(QStringLiteral("Ctrl+-")), this,
                    [this] {
                        if (!m_sizeBeforeZoom)
                            m_sizeBeforeZoom = size();
                        BCUI::shared().zoomOut();
                    });
    view->addAction(QStringLiteral("Actual Size (100%)"), QKeySequence(QStringLiteral("Ctrl+0")),
                    this, [this] {
                        // The saved size is taken and cleared, so the next zoom records a new one.
                        const std::optional<QSize> before = std::exchange(m_sizeBeforeZoom, {});
                        BCUI::shared().setZoom(1.0);
                        if (before) {
                            // The old size is trimmed to the current room and raised to the
                            // minimum size, then the window is kept on screen.
                            resize(before->boundedTo(screenRoom()).expandedTo(minimumSize()));
                            fitScreen();
                        }
                    });
    // A disabled action used as a read-only label; applyLook fills in its text.
    m_zoomLabel = view->addAction(QString());
    m_zoomLabel->setEnabled(false);
    view->addSeparator();
    QMenu* themes = view->addMenu(QStringLiteral("Theme"));
    m_themes = new QActionGroup(this);
    for (const BCTheme& theme : BCTheme::all()) {
        QAction* item = themes->addAction(
            theme.name, this, [id = theme.id] { BCUI::shared().setTheme(BCTheme::byId(id)); });
        item->setCheckable(true);
        item->setData(theme.id);
        // The action group is exclusive, so only one theme is checked at a time.
        m_themes->addAction(item);
    }
    QMenu* timeView = view->addMenu(QStringLiteral("Time Display"));
    auto* timeGroup = new QActionGroup(this);
    for (const bool timecode : {false, true}) {
        QAction* item =
            timeView->addAction(timecode ? QStringLiteral("Timecode (HH:MM:SS:FF)")
                                         : QStringLiteral("Seconds (HH:MM:SS.mmm)"),
                                store, [store, timecode] { store->setTimecodeChosen(timecode); });
        item->setCheckable(true);
        // Checked from the store's current choice when the menu is built.
        item->setChecked(store->timecodeChosen() == timecode);
        timeGroup->addAction(item);
    }
    QMenu* laneView = view->addMenu(QStringLiteral("Lane"));
    auto* laneGroup = new QActionGroup(this);
    for (const bool spectrogram : {false, true}) {
        QAction* item = laneView->addAction(
            spectrogram ? QStringLiteral("Spectrogram") : QStringLiteral("Waveform"), this,
            [this, spectrogram] { m_lane->setShowsSpectrogram(spectrogram); });
        item->setCheckable(true);
        // Checked from the lane's current mode when the menu is built.
        item->setChecked(m_lane->showsSpectrogram() == spectrogram);
        laneGroup->addAction(item);
    }
    QAction* showTranslation =
        view->addAction(QStringLiteral("Show Translation"), store, &LWStore::setShowTranslation);
    showTranslation->setCheckable(true);
    showTranslation->setChecked(store->showTranslation());
    connect(store, &LWStore::showTranslationChanged, showTranslation,
            [store, showTranslation] { showTranslation->setChecked(store->showTranslation()); });
    view->addSeparator();
    // Ctrl+1, Ctrl+2 and Ctrl+3 map to bay indices 0, 1 and 2 through showBay.
    view->addAction(QStringLiteral("Captions"), QKeySequence(QStringLiteral("Ctrl+1")), this,
                    [this] { showBay(0); });
    view->addAction(QStringLiteral("Style"), QKeySequence(QStringLiteral("Ctrl+2")), this,
                    [this] { showBay(1); });
    view->addAction(QStringLiteral("Export"), QKeySequence(QStringLiteral("Ctrl+3")), this,
                    [this] { showBay(2); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("BRCT Lorowen Pro Help"), QKeySequence(QStringLiteral("Ctrl+?")),
                    this, [] { BCHelpWindow::show(); });
    help->addAction(QStringLiteral("Quick Start"), this,
                    [] { BCHelpWindow::show(QStringLiteral("quickstart")); });
    help->addAction(QStringLiteral("Keyboard Shortcuts"), this,
                    [] { BCHelpWindow::show(QStringLiteral("keys")); });
    help->addAction(QStringLiteral("Visit Brindlecote"), this, [] {
        QDesktopServices::openUrl(QUrl(QStringLiteral("https://brindlecote.example")));
    });
    help->addSeparator();
    help->addAction(QStringLiteral("About BRCT Lorowen Pro"), this, [this] {
        QMessageBox::about(this, QStringLiteral("About BRCT Lorowen Pro"),
                           QStringLiteral("BRCT Lorowen Pro\nTimed captions from the speech in "
                                          "your videos.\n© Brindlecote"));
    });
}
