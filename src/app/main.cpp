#include <QApplication>

#include "app/dialogs.h"
#include "app/main_window.h"

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    tolvane::TfrmModbusTools window;
    // Created hidden at start, shown on demand.
    tolvane::TfrmDlg frmDlg(&window);
    tolvane::TfrmNewCommand frmNewCommand(&window);
    tolvane::TfrmCommandList frmCommandList(&window);
    window.show();
    return app.exec();
}
