// The Source List window ("formSettings"): the stations of serverList by
// name, one line each, and the commands that play, add, edit and delete
// them. It edits serverList in place (fixedList too when an edited entry is
// also stored on a fixed channel), marks the lists changed, and plays
// through the main window (Radio::postPlayIndex / sendPlayIndex).
//
// Lines and serverList positions: an entry without "=" gets no line, so the
// window keeps the serverList position of every line and acts on the entry
// it shows.
//
// Lifecycle: built on first use and destroyed when closed (one at most, see
// dialogs.cpp). Window thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

class QMenu;
class QTextEdit;

namespace wavelark {
struct WindowContext;
}

namespace wavelark::dialogs {

class StationDialog;

class SourceListWindow : public QWidget {
    Q_OBJECT
public:
    // The height of one line of the list, in pixels: the list shows whole
    // lines only, and the scroll strip counts in them.
    static constexpr int LineHeight = 14;

    SourceListWindow(WindowContext& context, QWidget* mainWindow);
    ~SourceListWindow() override;

    // The station dialog while one is open (one at a time, program-wide).
    static StationDialog* openStationDialog();

    // Rebuilds the lines from serverList; with selection the playing
    // station's line becomes the current line.
    void refresh(bool withSelection);
    void highlightLine(int line);
    // The caret's line becomes the current line (a mouse button released
    // over the list).
    void selectCaretLine();

    void play();         // the "Play" button: posted, then highlighted again
    void playFromMenu(); // the menu's "Play": posted
    void playAndClose(); // a double click: sent and waited for, then closed
    void add();
    void edit();
    void deleteEntry();
    // The menu's "Find..." and Ctrl+F: the Find Stations window.
    void findStations();
    void scrollLines(int delta);
    // A press at height `y` inside the scroll strip.
    void stripScroll(int y);

    int currentLine() const { return m_currentLine; }
    void setCurrentLine(int line) { m_currentLine = line; }
    int lineCount() const;
    QTextEdit* listBox() const { return m_list; }
    QMenu* contextMenu() const { return m_menu; }
    // The serverList position shown on `line`, or -1.
    int positionOfLine(int line) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    // Runs the station dialog modally; true when confirmed. The dialog is
    // destroyed by the caller's scope.
    bool runStationDialog(StationDialog& dialog);
    // Whether Edit and Delete have an entry to act on; its position.
    bool currentEntry(int& position) const;

    WindowContext& m_context;
    QWidget* m_mainWindow;
    QTextEdit* m_list = nullptr;
    QWidget* m_strip = nullptr;
    QMenu* m_menu = nullptr;
    int m_currentLine = 0;
    std::vector<int> m_positions; // serverList position of each line
};

} // namespace wavelark::dialogs
