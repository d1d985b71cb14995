/*
 * Builds the help viewer: a sidebar with a search field and a list of matching pages beside a
 * scrolling column that shows the selected page's blocks. Typing in the search refilters the list
 * through filter() and rebuilds the page so matches are highlighted. Choosing a list row calls
 * select(), which rebuilds the page. Theme or zoom changes run applyLook(), which restyles the
 * view, refills the list and rebuilds the page. m_filling is raised while the list is refilled or
 * its row is set by code, so the list's row signals are ignored during those changes. BCHelpWindow
 * keeps one top-level window per run and puts a new view in it each time it is shown.
 */
#include "LWHelpWindow.h"

#include "BCIcons.h"
#include "BCStyleSheet.h"
#include "BCUI.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

QString HelpBlock::searchable() const {
    switch (kind) {
    case Kind::heading:
    case Kind::text:
    case Kind::tip:
        return text;
    case Kind::steps:
    case Kind::bullets:
        return items.join(u' ');
    case Kind::control:
    case Kind::key:
        return text + u' ' + detail;
    }
    // Reached only for a kind value outside the enumerators, which then contributes nothing to
    // search.
    return {};
}

namespace {

// The most a window can take of its screen's free area, less the frame the desktop draws.
QSize roomOn(const QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QApplication::primaryScreen();
    // With no screen at all, a fixed size is returned so callers still get a bound.
    if (!screen)
        return QSize(1366, 768);
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    // A hidden window takes no frame margin off; when it is visible, the frame's extra width and
    // height are subtracted so the framed window fits.
    const QSize margins =
        window->isVisible() && frame.contains(inner) ? frame.size() - inner.size() : QSize(0, 0);
    return screen->availableGeometry().size() - margins;
}

// Moves a window into its screen's free area: centred, or as little as it takes.
void keepOnScreen(QWidget* window, bool centre) {
    const QScreen* screen = window->screen() ? window->screen() : QApplication::primaryScreen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    QPoint at =
        centre ? free.center() - QPoint(frame.width() / 2, frame.height() / 2) : frame.topLeft();
    // QRect::right() is left + width - 1, hence the + 1. Example: a 1920-wide free area from 0 and
    // a 1000-wide frame allow x from 0 to 920. std::max keeps the upper bound at or above the
    // lower one, so a frame wider than the free area is pinned to its left edge instead of making
    // std::clamp's range invalid.
    at.setX(
        std::clamp(at.x(), free.left(), std::max(free.left(), free.right() - frame.width() + 1)));
    at.setY(
        std::clamp(at.y(), free.top(), std::max(free.top(), free.bottom() - frame.height() + 1)));
    // Moving only on a change leaves a window that already fits where it is.
    if (at != frame.topLeft())
        window->move(at);
}

} // namespace

BCHelpView::BCHelpView(QList<HelpPage> pages, QString appName, QString initial, QWidget* parent)
    : QWidget(parent), m_pages(std::move(pages)), m_appName(std::move(appName)),
      m_initial(std::move(initial)) {
    setObjectName(QStringLiteral("root"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* split = new QHBoxLayout(this);

    auto* side = new QWidget(this);
    side->setObjectName(QStringLiteral("sidebar"));
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    m_heading = new QLabel(m_appName, side);
    m_heading->setWordWrap(true);
    sideColumn->addWidget(m_heading);
    m_subheading = new QLabel(QStringLiteral("Help"), side);
    m_subheading->setProperty("caption", true);
    sideColumn->addWidget(m_subheading);
    m_searchField = new QLineEdit(side);
    m_searchField->setPlaceholderText(QStringLiteral("Search help"));
    m_searchField->setClearButtonEnabled(true);
    sideColumn->addWidget(m_searchField);
    m_noMatch = new QLabel(side);
    m_noMatch->setWordWrap(true);
    m_noMatch->setProperty("caption", true);
    m_noMatch->hide();
    sideColumn->addWidget(m_noMatch);
    m_list = new QListWidget(side);
    m_list->setAccessibleName(QStringLiteral("Help pages"));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFocusPolicy(Qt::StrongFocus);
    sideColumn->addWidget(m_list, 1);
    split->addWidget(side);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    split->addWidget(m_scroll, 1);

    connect(m_searchField, &QLineEdit::textChanged, this, &BCHelpView::setSearch);
    // Return in the search goes on to the pages found, at the first of them unless the page
    // shown is among them.
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] {
        // With an empty list (no page matches), focus stays in the search field.
        if (m_list->count() == 0)
            return;
        m_list->setFocus(Qt::TabFocusReason);
        // refreshList leaves no current item when the shown page was filtered out; in that case
        // the first match is chosen, which shows that page.
        if (!m_list->currentItem())
            m_list->setCurrentRow(0);
    });
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { select(item->data(Qt::UserRole).toString()); });
    // The keyboard moves the current row; the page follows it.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // Rows set by refreshList or select() raise m_filling and must not reselect. A change to
        // the page already shown is skipped so the page is not rebuilt twice.
        if (!m_filling && item && item->data(Qt::UserRole).toString() != m_selected)
            select(item->data(Qt::UserRole).toString());
    });
    // Both signals restyle the view and rebuild the list and page, so icon colours and sizes
    // follow the new look.
    connect(&BCUI::shared(), &BCUI::zoomChanged, this, &BCHelpView::applyLook);
    connect(&BCUI::shared(), &BCUI::themeChanged, this, &BCHelpView::applyLook);

    // As the view appears; an id that names no page gives the first page.
    const bool known = std::any_of(m_pages.cbegin(), m_pages.cend(),
                                   [this](const HelpPage& p) { return p.id == m_initial; });
    // Example: initial "keys" with no such page gives the first page's id. With no pages at all,
    // m_initial is kept and the page column stays empty.
    m_selected = known || m_pages.isEmpty() ? m_initial : m_pages.first().id;
    // This also fills the list and builds the first page, so the constructor needs no separate
    // call for either.
    applyLook();
}

QList<HelpPage> BCHelpView::filter(const QList<HelpPage>& pages, const QString& search) {
    // Lowercasing both sides makes the match case-blind. A search of only spaces counts as empty
    // and keeps every page.
    const QString q = search.trimmed().toLower();
    if (q.isEmpty())
        return pages;
    QList<HelpPage> kept;
    for (const HelpPage& page : pages) {
        bool found = page.title.toLower().contains(q);
        // The loop stops at the first block that matches, so each page is appended at most once.
        for (qsizetype i = 0; !found && i < page.blocks.size(); ++i)
            found = page.blocks[i].searchable().toLower().contains(q);
        if (found)
            kept.append(page);
    }
    return kept;
}

QString BCHelpView::noMatchText(const QString& search) {
    return QStringLiteral("No help page mentions “%1”. Try another word.").arg(search.trimmed());
}

void BCHelpView::select(const QString& id) {
    m_selected = id;
    // setCurrentRow emits currentItemChanged, and without m_filling that handler would call
    // select() again. An id absent from the filtered list leaves the row unchanged but still shows
    // that page.
    m_filling = true;
    for (int row = 0; row < m_list->count(); ++row)
        if (m_list->item(row)->data(Qt::UserRole).toString() == id)
            m_list->setCurrentRow(row);
    m_filling = false;
    showPage();
}

void BCHelpView::setSearch(const QString& text) {
    m_search = text;
    // Called from the field's own signal, the text already matches. Called from code, setText
    // emits textChanged, which re-enters once with equal text, and that inner call does not set
    // the text again.
    if (m_searchField->text() != text)
        m_searchField->setText(text);
    refreshList();
    showPage(); // the words found light up on the page shown
}

QString BCHelpView::marked(const QString& text, const QString& search, const QColor& back,
                           const QColor& ink) {
    const QString q = search.trimmed();
    // An empty search must return early: indexOf of an empty string matches at every position, and
    // with a zero-length step `from` would never advance.
    if (q.isEmpty())
        return text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
    QString html;
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(q, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(q, from, Qt::CaseInsensitive)) {
        // Each piece is escaped on its own so the span markup itself stays unescaped. The
        // highlighted slice comes from `text`, not `q`, so the original case is kept. Example:
        // "Play & Pause" with "pause" gives "Play &amp; " followed by a span around "Pause".
        html += text.mid(from, at - from).toHtmlEscaped();
        html += QStringLiteral("<span style=\"background-color:%1; color:%2\">%3</span>")
                    .arg(back.name(), ink.name(), text.mid(at, q.size()).toHtmlEscaped());
        from = at + q.size();
    }
    html += text.mid(from).toHtmlEscaped();
    // Line breaks are replaced last because escaping leaves them alone and the spans contain none.
    return html.replace(u'\n', QStringLiteral("<br>"));
}

void BCHelpView::refreshList() {
    const QColor colour = BCUI::shared().theme().text;
    const int size = BCUI::shared().px(16);
    // Both clear() and setCurrentItem emit currentItemChanged; m_filling makes the list handler
    // ignore those emissions.
    m_filling = true;
    m_list->clear();
    const QList<HelpPage> shown = filtered();
    for (const HelpPage& page : shown) {
        auto* item = new QListWidgetItem(m_list);
        item->setText(page.title);
        item->setData(Qt::UserRole, page.id);
        // The icon is drawn at the widget's device pixel ratio so it stays sharp on high-density
        // screens.
        item->setIcon(QIcon(BCIcons::pixmap(page.symbol, size, colour, devicePixelRatioF())));
        if (page.id == m_selected)
            m_list->setCurrentItem(item);
    }
    m_list->setIconSize(QSize(size, size));
    m_filling = false;
    // The message is cleared when something matches, so no stale sentence is left in the hidden
    // label.
    m_noMatch->setText(shown.isEmpty() ? noMatchText(m_search) : QString());
    m_noMatch->setVisible(shown.isEmpty());
}

void BCHelpView::showPage() {
    const BCUI& ui = BCUI::shared();
    // The page is built as a new widget each time rather than edited in place. An id matching no
    // page leaves it holding only the stretch.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("root"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(ui.px(24), ui.px(20), ui.px(24), ui.px(20));
    column->setSpacing(ui.px(10));
    for (const HelpPage& candidate : m_pages) {
        if (candidate.id != m_selected)
            continue;
        auto* title = new QLabel(page);
        // Plain text is used without a search so characters in a title are not read as markup.
        // marked() escapes them when a search is active.
        if (m_search.trimmed().isEmpty()) {
            title->setTextFormat(Qt::PlainText);
            title->setText(candidate.title);
        } else {
            title->setTextFormat(Qt::RichText);
            title->setText(marked(candidate.title, m_search, ui.theme().accent, ui.theme().deep));
        }
        title->setObjectName(QStringLiteral("pageTitle"));
        title->setFont(BCFont(24, QFont::Bold));
        title->setWordWrap(true);
        column->addWidget(title);
        for (const HelpBlock& block : candidate.blocks)
            column->addWidget(render(block, page));
    }
    column->addStretch(1);
    m_scroll->setWidget(page); // the previous page widget goes
    m_page = page;
    // The first place the search found comes into view once the page is laid out.
    if (!m_search.trimmed().isEmpty()) {
        QPointer<QWidget> shown = page;
        // The zero-delay timer runs after the new widget is laid out, when label positions are
        // valid. The QPointer and the m_page comparison drop the call if a later showPage replaced
        // or deleted this page meanwhile.
        QTimer::singleShot(0, this, [this, shown] {
            if (!shown || shown != m_page)
                return;
            // The title label never gets the "found" property, so the page scrolls to the first
            // matching block label that findChildren returns.
            for (auto* label : shown->findChildren<QLabel*>()) {
                if (label->property("found").toBool()) {
                    m_scroll->ensureWidgetVisible(label, 0, BCUI::shared().px(40));
                    return;
                }
            }
        });
    }
}

QWidget* BCHelpView::render(const HelpBlock& block, QWidget* parent) const {
    const BCUI& ui = BCUI::shared();
    const BCTheme& theme = ui.theme();
    // Each text with the words of the search lit up; a label that has them says so in its
    // "found" property.
    const auto label = [this, &theme](const QString& text, QWidget* owner, const QFont& font) {
        auto* l = new QLabel(owner);
        // The plain-text test here is case-blind, matching the highlighting done by marked().
        const bool found =
            !m_search.trimmed().isEmpty() && text.contains(m_search.trimmed(), Qt::CaseInsensitive);
        if (found) {
            l->setTextFormat(Qt::RichText);
            l->setText(marked(text, m_search, theme.accent, theme.deep));
        } else {
            // Labels without a match get the text as given, with no rich-text format set.
            l->setText(text);
        }
        l->setProperty("found", found);
        l->setWordWrap(true);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setFont(font);
        return l;
    };
    switch (block.kind) {
    case HelpBlock::Kind::heading: {
        QLabel* l = label(block.text, parent, BCFont(16, QFont::Bold));
        l->setContentsMargins(0, ui.px(8), 0, 0);
        return l;
    }
    case HelpBlock::Kind::text:
        return label(block.text, parent, BCFont(13));
    case HelpBlock::Kind::steps:
    case HelpBlock::Kind::bullets: {
        auto* list = new QWidget(parent);
        auto* grid = new QGridLayout(list);
        grid->setContentsMargins(ui.px(4), 0, 0, 0);
        grid->setHorizontalSpacing(ui.px(10));
        // Steps get numbers starting at 1; bullets get a dot.
        const bool numbered = block.kind == HelpBlock::Kind::steps;
        for (int i = 0; i < block.items.size(); ++i) {
            QLabel* mark = nullptr;
            if (numbered) {
                // The number in a small filled circle.
                mark = new QLabel(QString::number(i + 1), list);
                mark->setAlignment(Qt::AlignCenter);
                mark->setFixedSize(ui.px(20), ui.px(20));
                mark->setFont(BCFont(11, QFont::Bold));
                // A corner radius of half the 20-pixel side turns the square label into a circle.
                mark->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: "
                                                   "%3px;")
                                        .arg(theme.accent.name(), theme.deep.name())
                                        .arg(ui.px(10)));
            } else {
                mark = new QLabel(QStringLiteral("•"), list);
                mark->setFont(BCFont(13, QFont::Bold));
            }
            // Top alignment keeps each mark level with the first line of an item that wraps.
            grid->addWidget(mark, i, 0, Qt::AlignTop);
            grid->addWidget(label(block.items[i], list, BCFont(13)), i, 1);
        }
        // Only the text column stretches, so the marks column stays as narrow as its widest mark.
        grid->setColumnStretch(1, 1);
        return list;
    }
    case HelpBlock::Kind::control:
    case HelpBlock::Kind::key: {
        auto* row = new QWidget(parent);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        QLabel* name =
            label(block.text, row, BCFont(13, QFont::Bold, block.kind == HelpBlock::Kind::key));
        // The fixed width lines up the explanations of consecutive control and key rows into one
        // column.
        name->setFixedWidth(ui.px(170));
        line->addWidget(name, 0, Qt::AlignTop);
        line->addWidget(label(block.detail, row, BCFont(13)), 1);
        return row;
    }
    case HelpBlock::Kind::tip: {
        auto* box = new QWidget(parent);
        box->setObjectName(QStringLiteral("tip"));
        box->setAttribute(Qt::WA_StyledBackground, true);
        QColor tint = theme.accent;
        // The accent colour is used at 15 % opacity as the background. Its alpha is written with
        // two decimals, e.g. 0.15, inside the rgba() rule.
        tint.setAlphaF(0.15f);
        box->setStyleSheet(
            QStringLiteral("#tip { background: rgba(%1,%2,%3,%4); border-radius: %5px; }")
                .arg(tint.red())
                .arg(tint.green())
                .arg(tint.blue())
                .arg(QString::number(tint.alphaF(), 'f', 2))
                .arg(ui.px(8)));
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(ui.px(12), ui.px(10), ui.px(12), ui.px(10));
        auto* icon = new QLabel(box);
        icon->setPixmap(
            BCIcons::pixmap(QStringLiteral("lightbulb.fill"), ui.px(18), theme.accent2));
        line->addWidget(icon, 0, Qt::AlignTop);
        line->addWidget(label(block.text, box, BCFont(13)), 1);
        return box;
    }
    }
    // Reached only for a kind value outside the enumerators; an empty widget keeps the caller's
    // layout valid.
    return new QWidget(parent);
}

void BCHelpView::applyLook() {
    const BCUI& ui = BCUI::shared();
    setStyleSheet(BCStyleSheet::build(ui.theme(), ui.zoom()));
    m_heading->setFont(BCFont(17, QFont::Bold));
    m_subheading->setFont(BCFont(13));
    m_noMatch->setFont(BCFont(13));
    m_searchField->setFont(BCFont(13));
    m_list->setFont(BCFont(13));
    // The sidebar width is set here rather than in the constructor so that it is recomputed on
    // each zoom change.
    findChild<QWidget*>(QStringLiteral("sidebar"))->setFixedWidth(ui.px(250));
    // A larger zoom makes the open window at least as large as it would open, within the
    // screen's free area: the pages don't scroll sideways.
    if (QWidget* top = window(); top != this && top->isVisible()) {
        // Example: a 700x500 window whose zoomed minimum is 900x640 becomes 900x640. A window
        // already larger in one dimension keeps that dimension. The result is then capped to the
        // screen's free room.
        top->resize(top->size().expandedTo(QSize(ui.px(900), ui.px(640))).boundedTo(roomOn(top)));
        keepOnScreen(top, false);
    }
    refreshList();
    showPage();
}

namespace BCHelpWindow {

namespace {

// The static QPointer becomes null when the window is deleted (for instance through deleteLater at
// quit), so show() then builds a new one.
QPointer<QWidget>& theWindow() {
    static QPointer<QWidget> held;
    return held;
}

} // namespace

BCHelpView* show(const QString& page) {
    const QList<HelpPage>& pages = LWHelpPages::all();
    // An empty request becomes the first page's id. An unknown id is passed through, and the
    // view's constructor falls back to the first page.
    const QString initial =
        !page.isEmpty() ? page : (pages.isEmpty() ? QString() : pages.first().id);
    const QString appName = QStringLiteral("BRCT Lorowen Pro");

    QPointer<QWidget>& window = theWindow();
    if (!window) {
        window = new QWidget(nullptr, Qt::Window);
        window->setWindowTitle(appName + QStringLiteral(" Help"));
        window->setMinimumSize(640, 420);
        // Closing therefore only hides the window, so the QPointer stays set and later calls reuse
        // the same window.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        new QVBoxLayout(window);
        window->layout()->setContentsMargins(0, 0, 0, 0);
        // The window has no parent, so nothing else would delete it; it is deleted once the
        // application is about to quit.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, window.data(),
                         &QObject::deleteLater);
    }
    // A fresh view each time: the requested page, an empty search.
    for (BCHelpView* old : window->findChildren<BCHelpView*>(Qt::FindDirectChildrenOnly))
        delete old;
    auto* view = new BCHelpView(pages, appName, initial, window);
    window->layout()->addWidget(view);
    // As large as the zoomed pages want, within the screen's free area (at 200 % the pages
    // ran past the right edge of a window of the unzoomed size).
    const BCUI& ui = BCUI::shared();
    // The window is reset to the zoomed default size each time it is shown, not only when it is
    // first made, and is then centred on its screen.
    window->resize(QSize(ui.px(900), ui.px(640)).boundedTo(roomOn(window)));
    keepOnScreen(window, true);
    window->show();
    window->raise();
    window->activateWindow();
    return view;
}

QWidget* window() {
    // Null before the first show() call and after the window is deleted at quit.
    return theWindow();
}

} // namespace BCHelpWindow
