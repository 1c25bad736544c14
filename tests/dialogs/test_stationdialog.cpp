// The station dialog's checks: the name first, then the address, each with
// its message and the focus on the offending field.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include "dialogfixture.h"
#include "dialogs/stationdialog.h"

namespace wavelark::dialogs {
namespace {

using test::answerModal;

TEST(StationDialog, OkChecksTheNameFirstThenTheAddress)
{
    struct Case {
        const char* name;
        const char* nameText;
        const char* urlText;
        const char* message; // nullptr: confirmed
        bool focusOnName;
    } cases[] = {
        {"both filled", "Jazz", "http://x/j.pls", nullptr, false},
        {"name of blanks", "   ", "http://x/j.pls", StationDialog::NameEmpty, true},
        {"name of control characters", "\t", "http://x/j.pls", StationDialog::NameEmpty, true},
        {"address of blanks", "Jazz", "  ", StationDialog::UrlEmpty, false},
        {"both blank: only the name is told", "", "", StationDialog::NameEmpty, true},
        {"blanks around text are fine", "  Jazz ", " j.pls ", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationDialog dialog(nullptr, nullptr);
        dialog.show();
        dialog.nameField()->setText(QString::fromUtf8(c.nameText));
        dialog.urlField()->setText(QString::fromUtf8(c.urlText));
        dialog.urlField()->setFocus();

        QStringList messages;
        QString caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        auto watcher = answerModal<QMessageBox>([&](QMessageBox* box) {
            messages << box->text();
            caption = box->windowTitle();
            icon = box->icon();
            box->accept();
        });
        dialog.confirm();

        if (c.message) {
            ASSERT_EQ(messages.size(), 1);
            EXPECT_EQ(messages[0], c.message);
            EXPECT_EQ(caption, "Wavelark");
            EXPECT_EQ(icon, QMessageBox::Warning);
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.focusWidget(), c.focusOnName ? dialog.nameField() : dialog.urlField());
        } else {
            EXPECT_TRUE(messages.isEmpty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_FALSE(dialog.isVisible());
            // The caller trims; the fields keep what was typed.
            EXPECT_EQ(dialog.nameField()->text(), QString::fromUtf8(c.nameText));
        }
    }
}

TEST(StationDialog, DeleteQuestionConfirmsUnlessItsTextIsErased)
{
    StationDialog dialog(nullptr, nullptr);
    dialog.show();
    dialog.nameField()->setText("Jazz");
    dialog.makeDeleteQuestion();
    EXPECT_EQ(dialog.urlField()->text(), "Delete the current record?");
    EXPECT_FALSE(dialog.urlLabel()->isVisible());
    EXPECT_EQ(dialog.urlField()->palette().color(QPalette::Base), QColor(255, 0, 0));

    dialog.urlField()->clear();
    QString message;
    auto watcher = answerModal<QMessageBox>([&](QMessageBox* box) {
        message = box->text();
        box->accept();
    });
    dialog.confirm();
    EXPECT_EQ(message, StationDialog::UrlEmpty);
}

TEST(StationDialog, EscapeAndEnterDoNothingCloseCancels)
{
    StationDialog dialog(nullptr, nullptr);
    dialog.show();
    dialog.nameField()->setText("Jazz");
    dialog.urlField()->setText("j.pls");
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTest::keyClick(dialog.nameField(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    dialog.close();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(StationDialog, PlacedAQuarterDownAndLeftOfTheListWindow)
{
    QWidget list(nullptr, Qt::Window | Qt::FramelessWindowHint);
    list.setGeometry(800, 200, 252, 353);
    list.show();
    StationDialog dialog(&list, &list);
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(395, 111));
    EXPECT_EQ(dialog.frameGeometry().top(), 200 + 353 / 4);
    EXPECT_EQ(dialog.frameGeometry().left(), 800 - 395 / 4);
}

} // namespace
} // namespace wavelark::dialogs
