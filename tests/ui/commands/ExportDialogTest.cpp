// The metadata CSV's save dialog, which the window layer shows for the export.
#include "library/maintenance/FilesFixture.h"

#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>

using platform::Value;

namespace {

class ExportTest : public FilesTest {};

TEST_F(ExportTest, TheSaveDialogAsksBeforeReplacingAFileNamedWithoutItsSuffix)
{
    const auto m = fileMovie(m_library + QStringLiteral("/m.mov"));
    library({v(m)});
    const QString existing = m_outside + QStringLiteral("/Metadata.csv");
    testsupport::writeFile(existing, "keep me");
    // The user types the name without ".csv": the dialog must add the suffix before its
    // question about replacing, and the answer No keeps the file.
    QString suffix;
    bool asked = false;
    int step = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            asked = true;
            box->button(QMessageBox::No) ? box->button(QMessageBox::No)->click() : box->reject();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return;
        if (step == 0) {
            suffix = dialog->defaultSuffix();
            dialog->setDirectory(m_outside);
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->setText(QStringLiteral("Metadata"));
            step = 1;
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        } else if (asked || step++ > 40) {
            dialog->reject();
        }
    });
    driver.start(50);
    EXPECT_FALSE(c().exportMetadataCSV(Value(items({v(m)}))));
    driver.stop();
    EXPECT_EQ(suffix, QStringLiteral("csv"));
    EXPECT_TRUE(asked) << "no question before replacing Metadata.csv";
    EXPECT_EQ(testsupport::readFile(existing), QByteArray("keep me"));
}

} // namespace
