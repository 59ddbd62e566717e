#include "cli/fleet_report.h"

#include <algorithm>
#include <cstdio>

#include "command_table/command_csv.h"
#include "paramfile/file_replace.h"

namespace tolvane::cli {

std::string ResultWord(int code) {
    static const char *const kWords[] = {"ok", "failed", "bad-input", "no-answer", "not-found"};
    return code >= 0 && code <= 4 ? kWords[code] : "failed";
}

std::string FleetReportCsv(const std::vector<FleetStepResult> &results) {
    std::string out = "mac,ip,step,result,message,seconds\r\n";
    for (const FleetStepResult &r : results) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
        out += CsvField(r.mac) + ',' + CsvField(r.ip) + ',' + CsvField(r.step) + ',' +
               ResultWord(r.code) + ',' + CsvField(r.message) + ',' + seconds + "\r\n";
    }
    return out;
}

int WorstCode(const std::vector<FleetStepResult> &results) {
    int worst = 0;
    for (const FleetStepResult &r : results)
        worst = std::max(worst, r.code);
    return worst;
}

void WriteFleetReport(const std::string &path, const std::vector<FleetStepResult> &results) {
    ini::ReplaceFile(ini::OpenForEdit(path), FleetReportCsv(results));
}

} // namespace tolvane::cli
