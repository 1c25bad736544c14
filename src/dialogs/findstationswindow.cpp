/*
 * Shows a frameless tool window that searches a station directory and lets the user play or keep a
 * result. build() lays out a title bar, a search line with a field choice, a result list and a
 * bottom bar in fixed pixels. search() clears the results and hands the query to the
 * StationDirectory. Its searchFinished signal leads to showOutcome, which fills m_results and the
 * list in the same order, so a list row is an index into m_results for currentStation. Playing and
 * keeping go out only through the caller's Hooks, and closing cancels the directory's work.
 */
#include "dialogs/findstationswindow.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QTreeWidget>

#include <algorithm>

#include "dialogs/dialogbutton.h"
#include "dialogs/dialogstyle.h"
#include "ui/onscreen.h"
#include "ui/windowdrag.h"

namespace wavelark::dialogs {

namespace {

// This is the fixed client area; strippedWindowSize turns it into a window of 448 by 353.
constexpr int ClientWidth = 440;
constexpr int ClientHeight = 326;
// Tags shown on a result's line; the tool tip has them all.
constexpr int TagsShown = 3;

// The enumerator values are the column indexes used by setText and by the header labels;
// ColumnCount, as the last one, counts them.
enum Column { NameColumn, FormatColumn, CountryColumn, TagsColumn, ColumnCount };

struct FieldChoice {
    const char* caption;
    SearchField field;
    const char* placeholder;
};
// The rows are listed in the order of the choice box, because search() and the placeholder lambda
// use the box's index directly as an index into this array.
constexpr FieldChoice Fields[] = {
    {"Name", SearchField::Name, "station name"},
    {"Tag", SearchField::Tag, "tag, e.g. jazz"},
    {"Country code", SearchField::CountryCode, "country code, e.g. DE"},
};

// The results: Return activates the current line, Insert keeps it, a double
// click on a line activates it.
class ResultList : public QTreeWidget {
public:
    explicit ResultList(QWidget* parent) : QTreeWidget(parent) {}

    std::function<void()> onActivate;
    std::function<void()> onInsert;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Only the keypad modifier is allowed, so the keypad's Enter counts. Ctrl+Return and any
        // other combination go to QTreeWidget.
        const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            event->accept();
            // Both callbacks are called without a check, so build() must set them before the list
            // takes any event; an empty std::function would throw bad_function_call.
            onActivate();
            return;
        }
        if (plain && event->key() == Qt::Key_Insert) {
            event->accept();
            onInsert();
            return;
        }
        QTreeWidget::keyPressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // A double click on empty space, or with another button, goes to the base class.
        QTreeWidgetItem* item = itemAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && item) {
            // The line clicked, whatever the first click of the two did.
            setCurrentItem(item);
            event->accept();
            onActivate();
            return;
        }
        QTreeWidget::mouseDoubleClickEvent(event);
    }
    // The current line looks the same with the focus and without it; the
    // focus shows as a ring around the lines.
    void paintEvent(QPaintEvent* event) override
    {
        QTreeWidget::paintEvent(event);
        if (hasFocus()) {
            // The painter works on the viewport, where the lines are drawn, and paints after the
            // base class, so the ring lies on top of them.
            QPainter p(viewport());
            drawFocusRing(p, viewport()->rect());
        }
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QTreeWidget::focusInEvent(event);
        // The viewport is repainted on focus in and on focus out, so the ring appears and
        // disappears at once.
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QTreeWidget::focusOutEvent(event);
        viewport()->update();
    }
    // Scrolling moves what is drawn, the ring with it: all of it is drawn again.
    void scrollContentsBy(int dx, int dy) override
    {
        QTreeWidget::scrollContentsBy(dx, dy);
        if (hasFocus())
            viewport()->update();
    }
};

QString formatText(const DirectoryStation& station)
{
    // For codec "MP3" at bitrate 128 this gives "MP3 128k"; with no codec it gives "128k". A
    // bitrate of 0 or less leaves the codec alone, which may be empty.
    QString text = station.codec;
    if (station.bitrate > 0) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QStringLiteral("%1k").arg(station.bitrate);
    }
    return text;
}

} // namespace

QPoint FindStationsWindow::placeBeside(const QRect& main, QSize size, const QRect& screen)
{
    return besideMainWindow(main, size, screen);
}

FindStationsWindow::FindStationsWindow(const StationDirectory::Options& directory, Hooks hooks, QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Tool | Qt::FramelessWindowHint),
      m_hooks(std::move(hooks)),
      m_mainWindow(mainWindow),
      m_directory(new StationDirectory(directory, this))
{
    setObjectName(QStringLiteral("formFindStations"));
    setWindowTitle(QStringLiteral("Find Stations"));
    setAttribute(Qt::WA_DeleteOnClose);
    setBlackLook(this);
    setFont(dialogFont(true));
    setFixedSize(strippedWindowSize(ClientWidth, ClientHeight));
    build();
    connect(m_directory, &StationDirectory::searchFinished, this, &FindStationsWindow::showOutcome);
}

FindStationsWindow::~FindStationsWindow() = default;

void FindStationsWindow::build()
{
    auto* main = makePanel(this, Edge::Sunken, Qt::black, 2);
    // The main panel is inset one pixel, so a one-pixel border of the window's black shows around
    // it. The inner sizes come from contentsRect, which excludes the panel's 2-pixel edge that
    // place() adds back.
    main->setGeometry(1, 1, width() - 2, height() - 2);
    const int inner = main->contentsRect().width();
    const int innerHeight = main->contentsRect().height();

    auto* titleBar = makePanel(main, Edge::Sunken, Grey);
    place(titleBar, 0, 0, inner, 20);
    WindowDrag::attach(titleBar);
    auto* title = makeLabel(titleBar, QStringLiteral("Find Stations"), Red);
    place(title, 3, 1, 150, 17);
    auto* close = new DialogButton(QStringLiteral("X"), Red, titleBar);
    close->setFont(dialogFont(true, true));
    // At inner - 26 and 24 wide, the button ends 2 pixels before the title bar's right side.
    place(close, inner - 26, 1, 24, 17);
    connect(close, &QAbstractButton::clicked, this, &QWidget::close);
    close->setOnEnter([this] { hint(QStringLiteral("Close window")); });
    close->setAccessibleName(QStringLiteral("Close"));
    close->setAccessibleDescription(QStringLiteral("Close window"));

    // The 158 pixels hold the choice box (at editWidth + 3, 100 wide) and Find (at editWidth +
    // 105, 50 wide). Find ends at editWidth + 155, 3 pixels short of inner.
    const int editWidth = inner - 158;
    m_searchLine = makeEdit(main, Green);
    m_searchLine->setObjectName(QStringLiteral("SearchLine"));
    // Long enough for any name; the directory matches parts of names.
    m_searchLine->setMaxLength(200);
    m_searchLine->setAccessibleName(QStringLiteral("Search"));
    place(m_searchLine, 1, 22, editWidth, 20);
    connect(m_searchLine, &QLineEdit::returnPressed, this, &FindStationsWindow::search);

    m_field = makeChoiceBox(main);
    m_field->setObjectName(QStringLiteral("SearchField"));
    m_field->setFont(dialogFont(true, true));
    setColors(m_field, Qt::black, Green);
    for (const FieldChoice& f : Fields)
        m_field->addItem(QString::fromLatin1(f.caption));
    place(m_field, editWidth + 3, 22, 100, 20);
    m_field->setAccessibleName(QStringLiteral("Search In"));
    // An index of -1 (an emptied box) or any index out of range changes nothing. The call with 0
    // below sets the first placeholder before any choice is made.
    auto choose = [this](int index) {
        if (index >= 0 && index < static_cast<int>(std::size(Fields)))
            m_searchLine->setPlaceholderText(QString::fromLatin1(Fields[index].placeholder));
    };
    connect(m_field, &QComboBox::currentIndexChanged, this, choose);
    choose(0);

    auto* find = new DialogButton(QStringLiteral("Find"), Qt::white, main);
    find->setFont(dialogFont(true, true));
    place(find, editWidth + 105, 22, 50, 20);
    connect(find, &QAbstractButton::clicked, this, &FindStationsWindow::search);
    find->setOnEnter([this] { hint(QStringLiteral("Search the station directory")); });
    find->setAccessibleName(QStringLiteral("Find"));
    find->setAccessibleDescription(QStringLiteral("Search the station directory"));

    auto* list = new ResultList(main);
    m_list = list;
    list->setObjectName(QStringLiteral("ResultList"));
    list->setAccessibleName(QStringLiteral("Stations"));
    list->setColumnCount(ColumnCount);
    // The header is not drawn (the lines speak for themselves), but a screen
    // reader names each column by it as it reads a cell.
    list->setHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Format"), QStringLiteral("Country"), QStringLiteral("Tags")});
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideRight);
    list->setFrameStyle(QFrame::NoFrame);
    list->setFont(dialogFont(true, true));
    setColors(list, Qt::black, Green);
    {
        // The current line in the popup menus' colours, visibly selected
        // also when the list has no focus.
        QPalette pal = list->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            pal.setColor(group, QPalette::Highlight, DarkGreen);
            pal.setColor(group, QPalette::HighlightedText, Qt::white);
        }
        list->setPalette(pal);
    }
    const int listWidth = inner - 2;
    // The list runs from y 44 down to 26 pixels above the bottom, which leaves room for the
    // 24-pixel bottom bar.
    place(list, 1, 44, listWidth, innerHeight - 44 - 26);
    list->header()->setStretchLastSection(true);
    // Name takes 45 % of the list's width, Format 64 and Country 28 pixels; Tags stretches over
    // the rest. For a list 430 wide, Name is 193.
    list->setColumnWidth(NameColumn, listWidth * 45 / 100);
    list->setColumnWidth(FormatColumn, 64);
    list->setColumnWidth(CountryColumn, 28);
    list->onActivate = [this] { playCurrent(); };
    list->onInsert = [this] { keepCurrent(); };

    auto* bottomBar = makePanel(main, Edge::None, Qt::black);
    place(bottomBar, 0, innerHeight - 24, inner, 24);
    WindowDrag::attach(bottomBar);
    m_status = makeLabel(bottomBar, QString(), Green);
    m_status->setObjectName(QStringLiteral("StatusLine"));
    m_status->setFont(dialogFont(true, true));
    place(m_status, 3, 2, inner - 112, 20);
    // Each row becomes one button wired to its member function. Play at inner - 104 and Add at
    // inner - 54, each 46 wide, leave 4 pixels between them; the status label ends at inner - 109,
    // before Play.
    const struct {
        const char* caption;
        int x;
        void (FindStationsWindow::*action)();
        const char* hint;
    } buttons[] = {
        {"Play", inner - 104, &FindStationsWindow::playCurrent, "Play the selected station"},
        {"Add", inner - 54, &FindStationsWindow::keepCurrent, "Add the selected station to the Server List"},
    };
    for (const auto& b : buttons) {
        auto* button = new DialogButton(QString::fromLatin1(b.caption), Qt::white, bottomBar);
        button->setFont(dialogFont(true, true));
        place(button, b.x, 1, 46, 22);
        connect(button, &QAbstractButton::clicked, this, b.action);
        const QString text = QString::fromLatin1(b.hint);
        // The hint text is captured by value, so it outlives the loop.
        button->setOnEnter([this, text] { hint(text); });
        button->setAccessibleName(QString::fromLatin1(b.caption));
        button->setAccessibleDescription(text);
    }

    auto* backToSearch = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    connect(backToSearch, &QShortcut::activated, this, [this] {
        // Focusing and selecting the search line means that typing replaces the last query.
        m_searchLine->setFocus();
        m_searchLine->selectAll();
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Because of WA_DeleteOnClose, closing also destroys the window.
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

void FindStationsWindow::showEvent(QShowEvent* event)
{
    // A spontaneous show comes from the window system, such as a restore from minimized. Only a
    // show the program asks for places the window beside the main window and focuses the search
    // line, so a window restored that way keeps its place.
    if (m_mainWindow && !event->spontaneous()) {
        placeBesideMainWindow(this, m_mainWindow);
        m_searchLine->setFocus();
    }
    QWidget::showEvent(event);
}

void FindStationsWindow::closeEvent(QCloseEvent* event)
{
    // Nothing may arrive for a window that is going.
    m_directory->cancel();
    QWidget::closeEvent(event);
}

void FindStationsWindow::hint(const QString& text) const
{
    if (m_hooks.hint)
        m_hooks.hint(text);
}

void FindStationsWindow::setStatus(const QString& text, bool fault)
{
    QPalette pal = m_status->palette();
    pal.setColor(QPalette::WindowText, fault ? Red : Green);
    m_status->setPalette(pal);
    m_status->setText(text);
    // The tool tip carries the whole text, because the label is only inner - 112 wide and may cut
    // it short.
    m_status->setToolTip(text);
}

void FindStationsWindow::search()
{
    // An empty box's -1 is clamped to the first field. The old results and lines are cleared
    // first, so nothing from the last search can be played or kept until showOutcome fills them
    // again.
    const int choice = std::clamp(m_field->currentIndex(), 0, static_cast<int>(std::size(Fields)) - 1);
    m_results.clear();
    m_list->clear();
    setStatus(QString::fromLatin1(SearchingStatus), false);
    m_directory->search(Fields[choice].field, m_searchLine->text());
}

void FindStationsWindow::showOutcome(const SearchOutcome& outcome)
{
    setStatus(outcome.status, !outcome.ok);
    // The stations are copied. The items are built in the same order, which keeps each row's index
    // equal to its station's index in m_results.
    m_results = outcome.stations;
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(m_results.size()));
    for (const DirectoryStation& station : m_results) {
        auto* item = new QTreeWidgetItem;
        item->setText(NameColumn, station.name);
        item->setText(FormatColumn, formatText(station));
        item->setText(CountryColumn, station.countryCode);
        item->setText(TagsColumn, station.tags.mid(0, TagsShown).join(QStringLiteral(", ")));
        // The tip holds the name, the address and, when there are any, all the tags, each on its
        // own line.
        const QString tip =
            station.name + QLatin1Char('\n') + station.address +
            (station.tags.isEmpty() ? QString() : QLatin1Char('\n') + station.tags.join(QStringLiteral(", ")));
        for (int column = 0; column < ColumnCount; ++column)
            item->setToolTip(column, tip);
        items << item;
    }
    m_list->addTopLevelItems(items);
    // After a search that found something, the first line is current and has the focus, so Return
    // plays it at once.
    if (!items.isEmpty()) {
        m_list->setCurrentItem(items.front());
        m_list->scrollToTop();
        m_list->setFocus();
    }
}

const DirectoryStation* FindStationsWindow::currentStation() const
{
    // A list with no current item gives -1, and a row beyond m_results gives null as well.
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (row < 0 || row >= static_cast<int>(m_results.size()))
        return nullptr;
    return &m_results[static_cast<std::size_t>(row)];
}

void FindStationsWindow::playCurrent()
{
    const DirectoryStation* station = currentStation();
    if (!station || !m_hooks.play)
        return;
    // A copy: playing runs the event loop (a warning box), and a search
    // finishing meanwhile replaces the results.
    const DirectoryStation chosen = *station;
    // The click is counted with the directory before the play hook runs.
    m_directory->countClick(chosen);
    m_hooks.play(stationEntry(chosen));
}

void FindStationsWindow::keepCurrent()
{
    const DirectoryStation* station = currentStation();
    if (!station || !m_hooks.keep)
        return;
    const Kept kept = m_hooks.keep(*station);
    // The keep hook's outcome is shown in the normal colour, never as a fault.
    setStatus(keptStatus(kept), false);
}

} // namespace wavelark::dialogs
