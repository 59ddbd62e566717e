#pragma once
// Every value of the settings tab as plain data: the window, the CLI and the parameter file
// all work on this, so the rules that move values live in one place.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "problem/problem.h"

namespace tolvane {

// One serial port's fields; names follow the widgets without the trailing port digit.
struct PortFields {
    std::string edtUart_UID;
    int cbbBandRate = -1; // list positions, -1 for no entry chosen
    int cbbParity = -1;
    int cbbData_bits = -1;
    int cbbStop_bits = -1;
    int cbbWK = -1;
    std::string edtDesc_IP;
    std::string edtDesc_Port;
    std::string edtLocal_Port;
    std::string edtDelaytime;
    int cbbConnType = -1;
    std::string edtRack;
    std::string edtSlot;
    std::string edtDB_Number;
    std::string edtS7_Interval;
    std::string edtDB_Start;
    std::string edtDB_Length;
    std::string edtCmd_Count;
};

struct SettingsFields {
    std::string edtModule_IP;
    std::string edtModule_Subnet;
    std::string edtModule_MAC;
    std::string edtModule_GateWay;
    std::string edtModule_DNS1;
    std::string edtModule_DNS2;
    bool chk_DHCP_EN = false;
    std::string edtModule_Version;
    std::string UDP_RemoteIP;
    std::array<PortFields, 2> ports; // [0] is port 1, [1] is port 2

    bool port2Visible = true;    // ts2 and the COM2 drawing
    bool dbRangeVisible = false; // DB start/length and their labels
};

// Describes one field by its widget name so that widgets, the CLI and files can be driven
// from a single table. Every fact about a field comes from its one row in settings_fields.cpp.
struct FieldInfo {
    enum class Kind { Edit, List, Check };
    std::string name; // widget objectName, e.g. "edtDesc_IP1"
    Kind kind;
    int port;          // 0 for the network fields, 1 or 2 for a port's fields
    std::string label; // the label text shown beside the field
    bool numeric;      // an edit that takes a number: the window lets only digits be typed
    std::size_t row;   // the field's row among the network or the port rows (for the access)
};

// Every settings field, in the order of the tab (network fields, then port 1, then port 2).
const std::vector<FieldInfo> &SettingsFieldTable();
const FieldInfo *FindField(std::string_view name);

// The list entries of a list field (empty for other kinds).
std::vector<std::string_view> ListEntries(std::string_view fieldName);

// Access by name; throws std::invalid_argument for an unknown name or a kind mismatch.
std::string *EditText(SettingsFields &f, std::string_view name);
const std::string *EditText(const SettingsFields &f, std::string_view name);
int *ListIndex(SettingsFields &f, std::string_view name);
const int *ListIndex(const SettingsFields &f, std::string_view name);

// Text a field shows: edit text, chosen entry's text (empty when none), "1"/"0" for the box.
std::string FieldDisplayText(const SettingsFields &f, const FieldInfo &field);
// Sets a field as the CLI's --set does: edit text as given; list by entry text, or #N for a
// position (#-1: none); check box 1 or 0. Throws a Failure (InvalidInput) saying what is wrong.
void SetFieldFromText(SettingsFields &f, const FieldInfo &field, std::string_view value);

} // namespace tolvane
