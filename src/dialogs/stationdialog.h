// The station dialog ("formAdd"): asks for a station's name and source
// address. The Source List window builds one for each Add, Edit and Delete,
// may fill the fields (or turn the address field into a red question),
// shows it modally and reads the two texts after a confirmed close; the
// dialog itself only checks that neither is blank.
//
// Window thread only.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace wavelark::dialogs {

class StationDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* NameEmpty = "Name cannot be empty";
    static constexpr const char* UrlEmpty = "URL cannot be empty";

    // `placeBeside`: the window the dialog is placed against when shown.
    StationDialog(QWidget* placeBeside, QWidget* owner);

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* urlField() const { return m_url; }
    QLabel* urlLabel() const { return m_urlLabel; }
    // The deletion question: a red address field holding the question,
    // without the "URL:" label.
    void makeDeleteQuestion();

    // OK: the two checks, then a confirmed close.
    void confirm();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void warn(const char* text);

    QWidget* m_placeBeside;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_url = nullptr;
    QLabel* m_urlLabel = nullptr;
};

} // namespace wavelark::dialogs
