#include <QApplication>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "platform/translations.h"

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    tolvane::InstallChineseTranslations(app);
    tolvane::TfrmModbusTools window;
    // Created hidden at start, shown on demand (the command editor and its picker are created
    // by the window's command page).
    tolvane::TfrmDlg frmDlg(&window);
    window.show();
    return app.exec();
}
