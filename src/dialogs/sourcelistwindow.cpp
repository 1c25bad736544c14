/*
 * Shows the station list by name and runs play, add, edit, delete and find on it. build() lays out
 * a frameless tool window with a title bar, a ListBox of names, a side column with up and down
 * buttons around a ScrollStrip, and a bottom button bar; the list's release and double-click
 * callbacks, the context menu and the buttons all lead to the window's methods. refresh() rebuilds
 * the lines from the station list and records each line's list position in m_positions, which
 * every action reads through positionOfLine. Add, edit and delete run a modal StationDialog
 * registered in a function-local slot, so only one is open at a time; add and delete patch lines
 * and positions in place where they can instead of rebuilding.
 */
#include "dialogs/sourcelistwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextEdit>
#include <qdrawutil.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "core/text.h"
#include "dialogs/dialogbutton.h"
#include "dialogs/dialogs.h"
#include "dialogs/dialogstyle.h"
#include "dialogs/stationdialog.h"
#include "ui/hintwindow.h"
#include "ui/onscreen.h"
#include "ui/windowcontext.h"
#include "ui/windowdrag.h"

namespace wavelark::dialogs {

namespace {

// Client area size in pixels, turned into the fixed window size by strippedWindowSize; the panel
// coordinates in build() are laid out inside it.
constexpr int ClientWidth = 244;
constexpr int ClientHeight = 326;

// The station dialog now running, shared by every window through openStationDialog; being a
// QPointer, it also reads null once that dialog object is destroyed.
QPointer<StationDialog>& stationDialogSlot()
{
    static QPointer<StationDialog> slot;
    return slot;
}

// The list of names: a read-only text box whose caret moves by mouse and
// keys, but whose right button leaves the caret alone; releases and double
// clicks are reported to the window. Its lines are LineHeight pixels high
// whatever the font, and it shows whole lines only: the spare pixels of its
// height are blank above and below them.
class ListBox : public QTextEdit {
public:
    // No undo history is kept for the text, and one scroll step is LineHeight pixels, so each step
    // moves exactly one line.
    explicit ListBox(QWidget* parent) : QTextEdit(parent)
    {
        setAcceptRichText(false);
        document()->setUndoRedoEnabled(false);
        verticalScrollBar()->setSingleStep(SourceListWindow::LineHeight);
    }

    std::function<void(Qt::MouseButton)> onRelease;
    std::function<void()> onDoubleClick;

    // The zero margin and fixed line height are applied after the text is replaced, so the newly
    // created blocks get them.
    void setLines(const QString& text)
    {
        setPlainText(text);
        document()->setDocumentMargin(0);
        fixLineHeight();
    }
    // Every line, new ones too, LineHeight high.
    void fixLineHeight()
    {
        QTextBlockFormat format;
        format.setLineHeight(SourceListWindow::LineHeight, QTextBlockFormat::FixedHeight);
        QTextCursor all(document());
        all.select(QTextCursor::Document);
        all.mergeBlockFormat(format);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // Example: the list is 298 high, 298 % 14 = 4 spare pixels, 2 above and 2 below, leaving
        // 294 pixels for 21 whole lines.
        const int spare = height() % SourceListWindow::LineHeight;
        setViewportMargins(0, spare / 2, 0, spare - spare / 2);
        QTextEdit::resizeEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // Right presses are swallowed so the caret stays put; the release still reaches onRelease,
        // which opens the menu on the caret's line.
        if (event->button() == Qt::RightButton) {
            event->accept();
            return;
        }
        QTextEdit::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The base class handles the release first so the caret has settled before onRelease reads
        // it; releases outside the box are not reported.
        QTextEdit::mouseReleaseEvent(event);
        if (onRelease && rect().contains(event->position().toPoint()))
            onRelease(event->button());
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // A left double click plays and closes instead of selecting a word.
        if (event->button() == Qt::LeftButton && onDoubleClick) {
            onDoubleClick();
            return;
        }
        QTextEdit::mouseDoubleClickEvent(event);
    }
    // The menu opens when the right button is released, after the current
    // line has followed the caret.
    void contextMenuEvent(QContextMenuEvent* event) override { event->accept(); }
};

// The scroll strip: a vertical bar that is always full; a left press at a
// height scrolls the list there.
class ScrollStrip : public QWidget {
public:
    explicit ScrollStrip(QWidget* parent) : QWidget(parent) {}

    std::function<void(int)> onPress;
    std::function<void()> onEnter;
    // The area inside the one-pixel shaded frame; press heights are measured from its top.
    QRect inner() const { return rect().adjusted(1, 1, -1, -1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        qDrawShadePanel(&p, rect(), palette(), true, 1);
        p.fillRect(inner(), DarkGreen);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && onPress)
            onPress(event->position().toPoint().y() - inner().top());
    }
    void enterEvent(QEnterEvent*) override
    {
        if (onEnter)
            onEnter();
    }
};

// The trimmed name part of an entry, shown in the delete question.
std::string entryName(const std::string& entry)
{
    return trim(splitEntry(entry).name);
}

} // namespace

SourceListWindow::SourceListWindow(WindowContext& context, QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Tool | Qt::FramelessWindowHint), m_context(context), m_mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("formSettings"));
    setWindowTitle(QStringLiteral("Source List"));
    // Closing destroys the window, so the next use builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    setBlackLook(this);
    setFont(dialogFont(true));
    setFixedSize(strippedWindowSize(ClientWidth, ClientHeight));
    build();
}

SourceListWindow::~SourceListWindow() = default;

StationDialog* SourceListWindow::openStationDialog()
{
    return stationDialogSlot();
}

void SourceListWindow::build()
{
    auto* main = makePanel(this, Edge::Sunken, Qt::black, 2);
    main->setGeometry(1, 1, width() - 2, height() - 2);
    const int inner = main->contentsRect().width();

    auto* titleBar = makePanel(main, Edge::Sunken, Grey);
    place(titleBar, 0, 0, inner, 20);
    WindowDrag::attach(titleBar);
    auto* title = makeLabel(titleBar, QStringLiteral("Source List"), Red);
    place(title, 3, 1, 85, 17);
    auto* close = new DialogButton(QStringLiteral("X"), Red, titleBar);
    close->setFont(dialogFont(true, true));
    place(close, 220, 1, 24, 17);
    // Closing also deletes the window, because of WA_DeleteOnClose.
    connect(close, &QAbstractButton::clicked, this, &QWidget::close);
    close->setOnEnter([this] { showHint(m_context, QStringLiteral("Close window")); });
    close->setAccessibleName(QStringLiteral("Close"));
    close->setAccessibleDescription(QStringLiteral("Close window"));

    auto* list = new ListBox(main);
    m_list = list;
    list->setReadOnly(true);
    list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    list->setLineWrapMode(QTextEdit::NoWrap);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFrameStyle(QFrame::NoFrame);
    list->setFont(dialogFont(true, true));
    setColors(list, Qt::black, Green);
    {
        // The current line stays visibly selected when the box has no focus.
        QPalette pal = list->palette();
        pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
        pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     pal.color(QPalette::Active, QPalette::HighlightedText));
        list->setPalette(pal);
    }
    list->viewport()->setCursor(Qt::PointingHandCursor);
    // Context menu events reach ListBox::contextMenuEvent, which swallows them; the menu is opened
    // from onRelease instead.
    list->setContextMenuPolicy(Qt::DefaultContextMenu);
    place(list, 1, 22, 220, 298);
    list->setAccessibleName(QStringLiteral("Stations"));
    // Any button released over the list makes the caret's line current; a right release then opens
    // the menu at the mouse, so menu commands act on that line.
    list->onRelease = [this](Qt::MouseButton button) {
        selectCaretLine();
        if (button == Qt::RightButton)
            m_menu->popup(QCursor::pos());
    };
    list->onDoubleClick = [this] { playAndClose(); };

    m_menu = new QMenu(this);
    m_menu->setFont(dialogFont(true));
    {
        QPalette pal = m_menu->palette();
        pal.setColor(QPalette::Window, DarkGreen);
        pal.setColor(QPalette::Base, DarkGreen);
        pal.setColor(QPalette::WindowText, Qt::white);
        pal.setColor(QPalette::Text, Qt::white);
        pal.setColor(QPalette::ButtonText, Qt::white);
        m_menu->setPalette(pal);
        m_menu->setAutoFillBackground(true);
    }
    m_menu->addAction(QStringLiteral("Play"), this, &SourceListWindow::playFromMenu);
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Add"), this, &SourceListWindow::add);
    m_menu->addAction(QStringLiteral("Delete"), this, &SourceListWindow::deleteEntry);
    m_menu->addAction(QStringLiteral("Edit"), this, &SourceListWindow::edit);
    m_menu->addAction(QStringLiteral("Find..."), this, &SourceListWindow::findStations);
    // The shortcut belongs to the window, so Ctrl+F works whichever of its children has focus.
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    connect(find, &QShortcut::activated, this, &SourceListWindow::findStations);

    auto* side = makePanel(main, Edge::None, Qt::black);
    place(side, 220, 22, 27, 299);
    auto* up = new DialogButton(QStringLiteral("---"), DarkGreen, side);
    up->setFont(dialogFont(true, true));
    place(up, 3, 0, 23, 14);
    // Each press of the up or down button scrolls by one line.
    connect(up, &QAbstractButton::clicked, this, [this] { scrollLines(-1); });
    up->setOnEnter([this] { showHint(m_context, QStringLiteral("Scroll the list up")); });
    up->setAccessibleName(QStringLiteral("Scroll Up"));
    up->setAccessibleDescription(QStringLiteral("Scroll the list up"));
    auto* strip = new ScrollStrip(side);
    m_strip = strip;
    place(strip, 2, 14, 24, 270);
    strip->onPress = [this](int y) { stripScroll(y); };
    strip->onEnter = [this] { showHint(m_context, QStringLiteral("Scroll the list")); };
    strip->setAccessibleName(QStringLiteral("Scroll"));
    strip->setAccessibleDescription(QStringLiteral("Scroll the list"));
    auto* down = new DialogButton(QStringLiteral("---"), DarkGreen, side);
    down->setFont(dialogFont(true, true));
    place(down, 3, 285, 23, 14);
    connect(down, &QAbstractButton::clicked, this, [this] { scrollLines(1); });
    down->setOnEnter([this] { showHint(m_context, QStringLiteral("Scroll the list down")); });
    down->setAccessibleName(QStringLiteral("Scroll Down"));
    down->setAccessibleDescription(QStringLiteral("Scroll the list down"));

    auto* buttonBar = makePanel(main, Edge::None, Qt::black);
    place(buttonBar, -1, 322, 244, 22);
    WindowDrag::attach(buttonBar);
    // Each bottom button: caption, accessible name, x offset (46 pixels apart) and the member its
    // click calls.
    const struct {
        const char* caption;
        const char* name;
        int x;
        void (SourceListWindow::*action)();
    } buttons[] = {
        {"Play", "Play", 25, &SourceListWindow::play},
        {"Add", "Add", 71, &SourceListWindow::add},
        {"Del", "Delete", 117, &SourceListWindow::deleteEntry},
        {"Edit", "Edit", 163, &SourceListWindow::edit},
    };
    for (const auto& b : buttons) {
        auto* button = new DialogButton(QString::fromLatin1(b.caption), Qt::white, buttonBar);
        button->setFont(dialogFont(true, true));
        place(button, b.x, 1, 39, 22);
        button->setAccessibleName(QString::fromLatin1(b.name));
        connect(button, &QAbstractButton::clicked, this, b.action);
    }
}

int SourceListWindow::lineCount() const
{
    // An empty document still holds one block, so this is 1 when there are no stations, while
    // m_positions is empty.
    return m_list->document()->blockCount();
}

int SourceListWindow::positionOfLine(int line) const
{
    // Out-of-range lines, such as -1 or the lone empty block of an empty list, give -1.
    if (line < 0 || line >= static_cast<int>(m_positions.size()))
        return -1;
    return m_positions[static_cast<std::size_t>(line)];
}

void SourceListWindow::showEvent(QShowEvent* event)
{
    // Only shows the program itself makes re-place the window; shows from the window system leave
    // it where it is.
    if (m_mainWindow && !event->spontaneous()) {
        // Beside the main window, bottom edges level, by the rule Find
        // Stations keeps too.
        placeBesideMainWindow(this, m_mainWindow);
    }
    QWidget::showEvent(event);
}

void SourceListWindow::refresh(bool withSelection)
{
    // Updates stay off while text and selection are rebuilt, so the box repaints once.
    m_list->setUpdatesEnabled(false);
    const StationList& servers = m_context.actions.stations();
    m_positions.clear();
    QStringList lines;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        const EntryParts parts = splitEntry(servers[i]);
        // Entries without "=" get no line, so line numbers and list positions differ; m_positions
        // maps one to the other.
        if (!parts.hasEquals)
            continue;
        lines << fromBytes(trim(parts.name));
        m_positions.push_back(static_cast<int>(i));
    }
    static_cast<ListBox*>(m_list)->setLines(lines.join(QLatin1Char('\n')));

    // The playing station's name plus "=" is compared case-insensitively with the start of each
    // shown entry: station "Jazz" matches "jazz=..." but not "Jazz = ..." with a space before "=".
    // With no station playing, the current line is kept.
    if (withSelection) {
        const std::string label = m_context.nowPlaying.now().station;
        if (!label.empty()) {
            const std::string prefix = toLowerAscii(label + "=");
            // Falls back to the first line when no entry matches.
            m_currentLine = 0;
            for (std::size_t line = 0; line < m_positions.size(); ++line) {
                const std::string& entry = servers[static_cast<std::size_t>(m_positions[line])];
                if (toLowerAscii(entry).compare(0, prefix.size(), prefix) == 0) {
                    m_currentLine = static_cast<int>(line);
                    break;
                }
            }
        }
        highlightLine(m_currentLine);
    }
    m_list->setUpdatesEnabled(true);
}

void SourceListWindow::highlightLine(int line)
{
    // A line number with no block does nothing.
    const QTextBlock block = m_list->document()->findBlockByNumber(line);
    if (!block.isValid())
        return;
    // The whole block is selected so the line shows highlighted, then scrolled into view.
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    m_list->setTextCursor(cursor);
    m_list->ensureCursorVisible();
}

void SourceListWindow::selectCaretLine()
{
    m_currentLine = m_list->textCursor().blockNumber();
    highlightLine(m_currentLine);
}

void SourceListWindow::play()
{
    m_context.actions.playStation(positionOfLine(m_currentLine));
    highlightLine(m_currentLine);
}

void SourceListWindow::playFromMenu()
{
    m_context.actions.playStation(positionOfLine(m_currentLine));
}

void SourceListWindow::playAndClose()
{
    m_context.actions.playStationNow(positionOfLine(m_currentLine));
    // Closing deletes the window once the station has been started.
    close();
}

bool SourceListWindow::runStationDialog(StationDialog& dialog)
{
    // The slot names the dialog while it runs so other commands see it open; it is cleared before
    // returning because the dialog lives on the caller's stack.
    stationDialogSlot() = &dialog;
    const bool confirmed = dialog.exec() == QDialog::Accepted;
    stationDialogSlot() = nullptr;
    return confirmed;
}

bool SourceListWindow::currentEntry(int& position) const
{
    // Refuses while a station dialog is open or when the current line is outside the box's lines.
    if (openStationDialog() || m_currentLine < 0 || m_currentLine >= lineCount())
        return false;
    position = positionOfLine(m_currentLine);
    // The lists may have been reloaded since the lines were built.
    return position >= 0 && position < static_cast<int>(m_context.actions.stations().size());
}

void SourceListWindow::add()
{
    // Only one station dialog at a time.
    if (openStationDialog())
        return;
    StationDialog dialog(this, this);
    // Clipboard text that is not blank prefills the URL field.
    const QString clip = QGuiApplication::clipboard()->text();
    if (!trim(toBytes(clip)).empty())
        dialog.urlField()->setText(clip);
    if (!runStationDialog(dialog))
        return;

    const std::string name = trim(toBytes(dialog.nameField()->text()));
    const std::string source = trim(toBytes(dialog.urlField()->text()));
    m_context.actions.addStation(name, source);
    const StationList& servers = m_context.actions.stations();
    // With no lines the document holds one empty block, so the name replaces it; otherwise it
    // follows a newline, and the fixed line height is applied again to reach the new block.
    if (m_positions.empty()) {
        static_cast<ListBox*>(m_list)->setLines(fromBytes(name));
    } else {
        QTextCursor end(m_list->document());
        end.movePosition(QTextCursor::End);
        end.insertText(QStringLiteral("\n") + fromBytes(name));
        static_cast<ListBox*>(m_list)->fixLineHeight();
    }
    // The new line is mapped to the list's last position, size minus one.
    m_positions.push_back(static_cast<int>(servers.size()) - 1);
    m_list->moveCursor(QTextCursor::End);
    // The new last line becomes current and highlighted.
    m_currentLine = lineCount() - 1;
    highlightLine(m_currentLine);
}

void SourceListWindow::edit()
{
    int position = 0;
    if (!currentEntry(position))
        return;
    const EntryParts parts = splitEntry(m_context.actions.stations()[static_cast<std::size_t>(position)]);

    StationDialog dialog(this, this);
    dialog.nameField()->setText(fromBytes(trim(parts.name)));
    dialog.urlField()->setText(fromBytes(trim(parts.source)));
    if (!runStationDialog(dialog))
        return;

    // The entry is rebuilt as "name = source" with both parts trimmed, whatever spacing it had
    // before.
    const std::string entry =
        trim(toBytes(dialog.nameField()->text())) + " = " + trim(toBytes(dialog.urlField()->text()));
    // A fixed channel holding exactly this station follows the edit.
    m_context.actions.replaceStation(position, entry);
    // The lines are rebuilt without selection, so the current line number is kept and highlighted
    // again.
    refresh(false);
    highlightLine(m_currentLine);
}

void SourceListWindow::deleteEntry()
{
    int position = 0;
    if (!currentEntry(position))
        return;
    StationDialog dialog(this, this);
    dialog.nameField()->setText(fromBytes(entryName(m_context.actions.stations()[static_cast<std::size_t>(position)])));
    dialog.makeDeleteQuestion();
    if (!runStationDialog(dialog))
        return;

    m_context.actions.removeStation(position);
    if (m_currentLine == lineCount() - 1) {
        refresh(false);
        m_currentLine = lineCount() - 1;
    } else {
        QTextCursor cursor(m_list->document()->findBlockByNumber(m_currentLine));
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        m_positions.erase(m_positions.begin() + m_currentLine);
        for (int& p : m_positions) {
            if (p > position)
                --p;
        }
    }
    // The same line number now shows the entry that followed the deleted one.
    highlightLine(m_currentLine);
}

void SourceListWindow::findStations()
{
    showFindStationsWindow(m_context, m_mainWindow);
}

void SourceListWindow::scrollLines(int delta)
{
    // The scroll bar is hidden but still holds the range; its value is in pixels.
    QScrollBar* bar = m_list->verticalScrollBar();
    bar->setValue(bar->value() + delta * LineHeight);
}

void SourceListWindow::stripScroll(int y)
{
    // Example: viewport 294 pixels shows 21 lines; with 40 lines, 19 are hidden.
    const int lines = lineCount();
    const int visible =
        static_cast<int>(std::nearbyint(static_cast<double>(m_list->viewport()->height()) / LineHeight));
    const int hidden = std::abs(lines - visible);
    // Nothing hidden: nothing to scroll to.
    if (hidden == 0)
        return;
    const int stripHeight = static_cast<ScrollStrip*>(m_strip)->inner().height();
    const int step = stripHeight / hidden;
    // More hidden lines than strip pixels: each pixel stands for several lines.
    const int first = step > 0 ? y / step : static_cast<int>(static_cast<long long>(y) * hidden / stripHeight);
    // setValue clamps to the bar's range, so a press near the bottom stops at the last scroll
    // position.
    m_list->verticalScrollBar()->setValue(first * LineHeight);
}

} // namespace wavelark::dialogs
