// The Find Stations window: searches the public station directory by name,
// tag or country code and lists what it finds, one station a line (name,
// codec and bit rate, country code, first tags). A found station is played
// through the play request or kept in the Server List; the rest of the
// program is reached only through the hooks, so the window knows nothing of
// who plays or keeps.
//
// Keys: Return in the search line searches; in the list Return plays and
// Insert adds; Ctrl+F goes back to the search line; Escape closes.
//
// Lifecycle: built on first use and destroyed when closed (one at most, see
// dialogs.cpp). Closing it cancels its downloads at once. Window thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "sources/stationdirectory.h"
#include "stations/keepstation.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

namespace wavelark::dialogs {

class FindStationsWindow : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // Plays a "Name=address" entry.
        std::function<void(const std::string& entry)> play;
        // Keeps a station in the Server List.
        std::function<Kept(const DirectoryStation& station)> keep;
        // Shows a hint at the mouse (the program decides whether hints show).
        std::function<void(const QString& text)> hint;
    };

    // Beside `mainWindow` when shown; `directory` says where and how to ask.
    FindStationsWindow(const StationDirectory::Options& directory, Hooks hooks, QWidget* mainWindow);
    ~FindStationsWindow() override;

    // Where a window of `size` goes beside the main window's frame `main`
    // inside `screen`: the rule every side window keeps (besideMainWindow).
    static QPoint placeBeside(const QRect& main, QSize size, const QRect& screen);

    // The search line's text in the chosen field.
    void search();
    // The current result: played (and its click counted), or kept.
    void playCurrent();
    void keepCurrent();

    QLineEdit* searchLine() const { return m_searchLine; }
    QComboBox* fieldChoice() const { return m_field; }
    QTreeWidget* resultList() const { return m_list; }
    QLabel* statusLine() const { return m_status; }
    // The stations listed, in list order.
    const std::vector<DirectoryStation>& results() const { return m_results; }
    StationDirectory& directory() { return *m_directory; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void showOutcome(const SearchOutcome& outcome);
    void setStatus(const QString& text, bool fault);
    const DirectoryStation* currentStation() const;
    void hint(const QString& text) const;

    Hooks m_hooks;
    QWidget* m_mainWindow;
    StationDirectory* m_directory;
    QLineEdit* m_searchLine = nullptr;
    QComboBox* m_field = nullptr;
    QTreeWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
    std::vector<DirectoryStation> m_results;
};

} // namespace wavelark::dialogs
