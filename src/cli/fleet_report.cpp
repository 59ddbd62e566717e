/*
 * Turns fleet step results into the report: CSV text with one CRLF-ended line per step, the
 * modules that ended with nothing sent, and the exit code as the highest step code. Steps are
 * grouped into modules by their "MAC IP" text, and the report file is replaced whole.
 */
#include "cli/fleet_report.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "command_table/command_csv.h"
#include "paramfile/file_replace.h"

namespace tolvane::cli {

std::string ResultWord(int code) {
    static const char *const kWords[] = {"ok", "failed", "bad-input", "no-answer", "not-found"};
    // Any code outside 0 to 4, negatives included, reads as "failed"; for example 7 gives
    // "failed".
    return code >= 0 && code <= 4 ? kWords[code] : "failed";
}

std::string ResultWord(const FleetStepResult &result) {
    // "unchanged" shows only on a done step; an unchanged step with code 1 still shows "failed".
    return result.unchanged && result.code == 0 ? "unchanged" : ResultWord(result.code);
}

std::string FleetReportCsv(const std::vector<FleetStepResult> &results) {
    std::string out = "mac,ip,step,result,message,seconds\r\n";
    for (const FleetStepResult &r : results) {
        char seconds[32];
        // Three decimals, so 1.5 seconds prints as "1.500".
        std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
        out += CsvField(r.mac) + ',' + CsvField(r.ip) + ',' + CsvField(r.step) + ',' +
               ResultWord(r) + ',' + CsvField(r.message) + ',' + seconds + "\r\n";
    }
    return out;
}

std::vector<std::string> UnchangedModules(const std::vector<FleetStepResult> &results) {
    struct Seen {
        bool nothingSent = true;   // every step done, and none of them sent a change
        bool anyUnchanged = false; // a step found the module holding what it would have sent
    };
    std::vector<std::string> order;
    std::map<std::string, Seen> modules;
    for (const FleetStepResult &r : results) {
        const std::string key = r.mac + " " + r.ip;
        // try_emplace adds a key once, so `order` keeps each module's first step order.
        const auto [it, added] = modules.try_emplace(key);
        if (added)
            order.push_back(key);
        // Downloads and verifies only read, so they do not count as sending.
        const bool read = r.step.starts_with("download") || r.step.starts_with("verify");
        // A single failed step, or one that sent a change, clears the flag for the rest of the
        // run.
        it->second.nothingSent = it->second.nothingSent && r.code == 0 && (r.unchanged || read);
        it->second.anyUnchanged = it->second.anyUnchanged || r.unchanged;
    }
    std::erase_if(order, [&](const std::string &key) {
        // A module whose steps were all reads has anyUnchanged false and is left out.
        return !modules[key].nothingSent || !modules[key].anyUnchanged;
    });
    return order;
}

int WorstCode(const std::vector<FleetStepResult> &results) {
    // Starting at 0 makes an empty list give 0 and keeps negative codes from lowering it.
    int worst = 0;
    for (const FleetStepResult &r : results)
        worst = std::max(worst, r.code);
    return worst;
}

void WriteFleetReport(const std::string &path, const std::vector<FleetStepResult> &results) {
    ini::ReplaceFile(ini::OpenForEdit(path), FleetReportCsv(results));
}

} // namespace tolvane::cli
