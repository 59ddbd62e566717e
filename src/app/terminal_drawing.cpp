/*
 * Builds the module's terminal-block drawing inside a group box on a QGridLayout. A shaded frame
 * covers the first two columns behind all terminal rows. Each terminal gets one grid row holding a
 * number label, a round screw frame, a signal name and, for some, a description. Two-row captions
 * with a left border stand for brackets, and a wrapped note sits below. Every widget gets a fixed
 * object name. Once built, the box's direct children whose names are in kCom2DrawingNames are
 * collected and returned, so the window can show and hide the port-2 parts as a set.
 */
#include "app/terminal_drawing.h"
#include "platform/language.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

#include <algorithm>
#include <string>

namespace tolvane {
namespace {

// One screw terminal as a row of the drawing: number, screw, signal name, signal description.
struct Terminal {
    // Object name of the label showing the terminal number; the row's other name fields likewise
    // set object names, not texts.
    const char *numberLabel;
    const char *number;
    const char *screw;
    const char *nameLabel;
    const char *name;
    const char *descLabel; // nullptr when the terminal needs no description
    const char *desc;
};

// Names are fixed; the COM2 ones (see kCom2DrawingNames) are handed back to the window.
constexpr std::array<Terminal, 8> kTerminals{{
    {"lbl2", "1", "shp4", "lbl4", "V+", nullptr, nullptr},
    {"lbl3", "2", "shp5", "lbl5", "0V", nullptr, nullptr},
    {"lbl10", "3", "shp6", "lbl12", "A1", "lbl15", "485+"},
    {"lbl11", "4", "shp7", "lbl13", "B1", "lbl16", "485-"},
    {"lbl18", "5", "shp8", "lbl21", "RST", nullptr, nullptr},
    {"lbl8", "6", "shp1", "lbl14", "A2", "lbl19", "485+"},
    {"lbl9", "7", "shp2", "lbl17", "B2", "lbl20", "485-"},
    {"lbl22", "8", "shp9", "lbl23", "GND", nullptr, nullptr},
}};

// A caption to the right of two adjacent terminals, with a line standing for the bracket.
struct Group {
    const char *label;
    const char *text;
    int firstRow;
};

// firstRow is a grid row, so it indexes kTerminals: 0 covers terminals 1–2, 2 covers 3–4, and 5
// covers 6–7.
constexpr std::array<Group, 3> kGroups{{
    {"lbl1", "12-30VDC", 0},
    {"lbl7", "COM1", 2},
    {"lbl6", "COM2", 5},
}};

// kColumns is the column count (5), which the note below uses as its span.
enum Column { kNumber, kScrew, kName, kDesc, kCaption, kColumns };

QLabel *NewLabel(QWidget *parent, const char *name, const QString &text) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

std::vector<QWidget *> BuildTerminalDrawing(QGroupBox *box) {
    auto *grid = new QGridLayout(box);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);

    // The strip body is created first so that numbers and screws stack above it.
    auto *body = new QFrame(box);
    body->setObjectName(QStringLiteral("shp3"));
    body->setStyleSheet(QStringLiteral(
        "#shp3 { background: #e4e8ec; border: 1px solid #7a8591; border-radius: 3px; }"));
    // Spans all eight terminal rows and the kNumber and kScrew columns, so it lies behind every
    // number and screw.
    grid->addWidget(body, 0, kNumber, static_cast<int>(kTerminals.size()), 2);

    int row = 0;
    for (const Terminal &t : kTerminals) {
        auto *number = NewLabel(box, t.numberLabel, QLatin1String(t.number));
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        number->setMinimumWidth(18);
        grid->addWidget(number, row, kNumber);

        auto *screw = new QFrame(box);
        screw->setObjectName(QLatin1String(t.screw));
        screw->setFixedSize(18, 18);
        // The selector names the screw's own object name, so only that frame is styled; a 9 px
        // radius on an 18 px square draws a circle.
        screw->setStyleSheet(QStringLiteral("#%1 { background: #b8c0c8; border: 1px solid #4b5560;"
                                            " border-radius: 9px; }")
                                 .arg(QLatin1String(t.screw)));
        grid->addWidget(screw, row, kScrew, Qt::AlignCenter);

        auto *name = NewLabel(box, t.nameLabel, QLatin1String(t.name));
        // Every name is at least as wide as "GND" plus 4 px, so the name column keeps one width.
        name->setMinimumWidth(name->fontMetrics().horizontalAdvance(QStringLiteral("GND")) + 4);
        grid->addWidget(name, row, kName);

        // Terminals without a description leave their kDesc cell empty, and their desc is never
        // read.
        if (t.descLabel != nullptr)
            grid->addWidget(NewLabel(box, t.descLabel, QLatin1String(t.desc)), row, kDesc);
        ++row;
    }

    for (const Group &g : kGroups) {
        auto *caption = NewLabel(box, g.label, QLatin1String(g.text));
        caption->setStyleSheet(
            QStringLiteral("QLabel#%1 { border-style: solid; border-color: #4b5560;"
                           " border-width: 0 0 0 2px; padding-left: 8px; }")
                .arg(QLatin1String(g.label)));
        // The caption spans firstRow and the row below it; its 2 px left border is the bracket
        // line.
        grid->addWidget(caption, g.firstRow, kCaption, 2, 1);
    }

    auto *note =
        NewLabel(box, "lbl24", QTr("TfrmModbusTools", "注：5--8短接，重启后恢复出厂设置。"));
    note->setWordWrap(true);
    // After the loop row is 8, so the note goes just under terminal 8 and across all five columns.
    grid->addWidget(note, row, kNumber, 1, kColumns);

    grid->setColumnStretch(kCaption, 1);
    // The stretch row below the note and the stretching caption column take the spare space,
    // keeping the drawing at the top left.
    grid->setRowStretch(row + 1, 1);

    std::vector<QWidget *> com2;
    // Every widget above was created with box as parent, so direct children are enough. The result
    // follows child order, not the order of kCom2DrawingNames.
    for (QWidget *child : box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (std::find(kCom2DrawingNames.begin(), kCom2DrawingNames.end(),
                      child->objectName().toStdString()) != kCom2DrawingNames.end())
            com2.push_back(child);
    return com2;
}

} // namespace tolvane
