#include "Toolkit.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

namespace {

bool hasWidgets()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

} // namespace

void ShowMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

void ProcessPendingEvents()
{
    QCoreApplication::processEvents();
}

void EndProgram()
{
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
}

void ExitWithError(const QString &text)
{
    std::fprintf(stderr, "windmeter: %s\n", qPrintable(text));
    std::fflush(stderr);
    if (hasWidgets()) {
        QMessageBox::critical(nullptr, QGuiApplication::applicationDisplayName(), text);
    }
    std::exit(EXIT_FAILURE);
}
