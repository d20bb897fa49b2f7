// The command line, the order text and the statistics, as tables.
#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

#include "lab/command/Options.h"
#include "lab/command/ReportCommand.h"
#include "lab/families/Orders.h"
#include "lab/families/Profiles.h"
#include "lab/present/Summary.h"
#include "lab/record/Stats.h"

namespace quorvel::lab {
namespace {

TEST(LabCommandLine, ABadOptionRateOrPortIsNamed) {
    // The arguments, and what the one error line names.
    const std::pair<std::vector<std::string>, std::string> rows[] = {
        {{}, "PORT"},
        {{"--frobnicate", "COM5"}, "--frobnicate"},
        {{"--baud", "9601", "COM5"}, "'9601'"},
        {{"COM5@300"}, "'COM5@300'"},
        {{"COM0"}, "'COM0'"},
        {{"COM102"}, "'COM102'"},
        {{"ttyUSB0"}, "'ttyUSB0'"},
        {{"COM5", "COM 5"}, "'COM 5'"},
        {{"--cycles", "0", "COM5"}, "--cycles"},
        {{"--duration", "8d", "COM5"}, "--duration"},
        {{"--duration", "8761h", "COM5"}, "'8761h'"},
        {{"--pass-ttff", "0", "COM5"}, "--pass-ttff"},
        {{"--pass-rate", "90", "COM5"}, "--pass-ttff"},
        {{"--interval", "40000", "COM5"}, "--interval"},
        {{"--retry", "-1", "COM5"}, "--retry"},
        {{"--order", "\\xG1", "COM5"}, "--order"},
        {{"--order", "$PMTK103*31", "COM5"},
         "--order: checksum 31 does not match, the text's is 30"},
        {{"COM5", "--journal"}, "--journal"},
        {{"frob:COM5"}, "'frob'"},
        {{"ubx:"}, "'ubx:'"},
        {{"--start", "warm", "COM5"}, "pxemsrt has no warm start (it has cold)"},
        {{"pqtm+cold,factory:COM5"}, "pqtm has no factory start"},
        {{"--start", "tepid", "COM5"}, "'tepid'"},
        {{"--order", "$PMTK104", "--start", "cold,hot", "pmtk:COM5"}, "--order"},
        {{"--fix-within", "100", "COM5"}, "--fix-within needs a --reference for 'COM5'"},
        {{"--reference", "91,11", "COM5"}, "--reference"},
        {{"--reference", "COM6=48,11", "COM5"}, "'COM6'"},
        {{"--fix", "2d", "COM5"}, "--fix"},
        {{"--profile", "frob", "COM5"}, "'frob'"},
        {{"--sign", "frob", "COM5"}, "'frob'"},
        {{"--fix-limit", "0", "COM5"}, "--fix-limit"},
        {{"ubx:COM5", "pmtk:COM 5"}, "'pmtk:COM 5'"},
        {{"--journal", "/tmp/j", "--report", "/proc/self/root/tmp/j", "COM5"}, "one file"},
        {{"--journal", "/etc/passwd", "--report", "/proc/self/root/etc/passwd", "COM5"}, "file"},
        {{"tcp://rack2:4001@115200"}, "network port takes no @BAUD"},
        {{"tcp://rack2"}, "'tcp://rack2'"},
        {{"tcp://rack2:65536"}, "'tcp://rack2:65536'"},
        {{"tcp://::1:4001"}, "'tcp://::1:4001'"},
        {{"rfc2217://rack2:4001"}, "'rfc2217://rack2:4001'"},
        {{"tcp://Rack2:4001", "ubx:tcp://rack2:04001"}, "twice: 'ubx:tcp://rack2:04001'"},
        // One server under two spellings: its addresses as the system reads or resolves them.
        {{"tcp://127.0.0.1:4001", "tcp://localhost:4001"},
         "port named twice: 'tcp://127.0.0.1:4001' and 'tcp://localhost:4001' are tcp://127.0.0.1:4001"},
        {{"tcp://127.1:4001", "tcp://[::ffff:127.0.0.1]:4001"}, "are tcp://127.0.0.1:4001"},
        {{"tcp://[0:0::1]:4001", "tcp://[::1]:4001"}, "are tcp://[::1]:4001"},
        {{"tcp://rack2.:4001", "tcp://RACK2:4001"}, "are tcp://rack2:4001"},
        {{"tcp://user@rack2:4001"}, "'tcp://user@rack2:4001': a network port takes no user name"},
        {{"COM5", "/dev/ttyS4"}, "port named twice: 'COM5' and '/dev/ttyS4'"},
        {{"--journal", "/proc/self/root/dev/ttyS0", "COM1"}, "--journal names the device of port"},
        {{"--report", "/dev/ttyS5", "COM6"}, "--report names the device of port 'COM6'"},
        {{"COM33", "/proc/self/root/dev/ttyUSB0"}, "'COM33' and '/proc/self/root/dev/ttyUSB0'"},
        // Power starts need one way to switch, and each port what it switches.
        {{"--start", "power", "COM5"}, "a power start needs --power-off and --power-on, or --pdudaemon"},
        {{"--power-off", "x", "--power-on", "y", "COM5"}, "no port has --start power"},
        {{"--start", "power", "--power-off", "off {outlet}", "--power-on", "on", "COM5"},
         "{outlet} needs --outlet COM5=OUTLET"},
        {{"--start", "power", "--pdudaemon", "http://127.0.0.1:16421", "--outlet", "COM5=3", "COM5"},
         "--outlet COM5=3: PDU:OUTLET with --pdudaemon"},
        {{"--start", "power", "--pdudaemon", "http://h:1", "--power-off", "x", "COM5"}, "one way"},
        {{"--pdudaemon", "h:16421", "COM5"}, "--pdudaemon: bad value 'h:16421' (http://HOST:PORT)"},
        {{"ubx+power:COM5", "--power-off", "x", "--power-on", "y", "--outlet", "COM6=1"},
         "--outlet names no PORT given: 'COM6'"}};
    for (const auto& [args, named] : rows) {
        const ParsedOptions parsed = ParseLabOptions(args);
        const std::string error =
            parsed.error.empty() ? CheckLabOptions(parsed.options, "") : parsed.error;
        EXPECT_NE(error.find(named), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(LabCommandLine, GoodLinesGiveTheirValues) {
    const ParsedOptions p =
        ParseLabOptions({"--baud=115200", "COM5", "COM 6@4800", "/dev/pts/9", "--duration", "45m",
                         "--interval", "15", "--retry", "0", "--cycles", "3"});
    ASSERT_EQ(p.error, "");
    ASSERT_EQ(p.options.ports.size(), 3u);
    const auto& [com5, com6, pts] =
        std::tie(p.options.ports[0], p.options.ports[1], p.options.ports[2]);
    EXPECT_EQ(std::tie(com5.com, com5.baud, com6.name, com6.com, com6.baud, pts.device),
              std::make_tuple(5, "115200", "COM 6@4800", 6, "4800", "/dev/pts/9"));
    EXPECT_EQ(std::make_tuple(*p.options.durationS, p.options.interval, p.options.retry,
                              *p.options.cycles),
              std::make_tuple(2700.0, 15, 0, 3));
    EXPECT_EQ(OrdersFor(FindProfile(com5.profile), com5.starts, {}, {}).orders,
              std::vector<std::string>{"$PXEMSRT,C*3A\r\n"});
    EXPECT_EQ(CheckLabOptions(p.options, ""), "");
    // Another port of one server is another receiver.
    EXPECT_EQ(CheckLabOptions(
                  ParseLabOptions({"tcp://127.0.0.1:4001", "tcp://localhost:4002"}).options, ""),
              "");
    EXPECT_EQ(*ParseLabOptions({"--duration", "8h", "COM1"}).options.durationS, 28800);
    EXPECT_EQ(*ParseLabOptions({"--duration", "8760h", "COM1"}).options.durationS, 8760 * 3600);
    EXPECT_TRUE(ParseLabOptions({"COM1", "--help"}).options.help);
}

TEST(LabCommandLine, EachPortTakesItsProfileAndTheOverrides) {
    const std::string ubx("\xB5\x62\x06\x04\x04\x00\xFF\xFF\x02\x00\x0E\x61", 12);
    const auto F = RestartSign::FixLost, C = RestartSign::ClockReset;
    // The arguments; each port's name, profile, order and sign.
    const std::pair<std::vector<std::string>, std::vector<std::tuple<std::string, std::string, std::string, RestartSign>>>
        rows[] = {
            {{"COM5"}, {{"COM5", "pxemsrt", "$PXEMSRT,C*3A\r\n", C}}},
            {{"ubx:/dev/ttyACM0@115200", "pmtk:COM5", "psrf:COM6"},
             {{"/dev/ttyACM0@115200", "ubx", ubx, F},
              {"COM5", "pmtk", "$PMTK103*30\r\n", F},
              {"COM6", "psrf", "$PSRF101,0,0,0,0,0,0,12,4*10\r\n", F}}},
            {{"--profile", "pmtk", "COM5", "pxemsrt:COM6"},
             {{"COM5", "pmtk", "$PMTK103*30\r\n", F}, {"COM6", "pxemsrt", "$PXEMSRT,C*3A\r\n", C}}},
            {{"--order", "$PMTK104", "--sign", "clock-reset", "ubx:COM5"},
             {{"COM5", "ubx", "$PMTK104*37\r\n", C}}},
            {{"ubx:tcp://rack2:4001", "tcp://[::1]:4001"},
             {{"tcp://rack2:4001", "ubx", ubx, F},
              {"tcp://[::1]:4001", "pxemsrt", "$PXEMSRT,C*3A\r\n", C}}},
            // The first of its starts in turn; auto orders nothing before its family is known.
            {{"pmtk+hot,cold:COM5", "--start", "warm,cold", "casic:COM6", "auto:COM7"},
             {{"COM5", "pmtk", "$PMTK101*32\r\n", F}, {"COM6", "casic", "$PCAS10,1*1D\r\n", F},
              {"COM7", "auto", "", F}}},
            {{"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1"},
             {{"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1", "pxemsrt", "$PXEMSRT,C*3A\r\n", C}}}};
    for (const auto& [args, ports] : rows) {
        const ParsedOptions p = ParseLabOptions(args);
        ASSERT_EQ(p.error, "");
        ASSERT_EQ(p.options.ports.size(), ports.size());
        for (std::size_t i = 0; i < ports.size(); ++i) {
            const PortSpec& s = p.options.ports[i];
            const PortOrders given =
                OrdersFor(FindProfile(s.profile), s.starts, p.options.order, p.options.sign);
            const std::string first = given.orders.empty() ? "" : given.orders.front();
            EXPECT_EQ(std::tie(s.name, s.profile, first, given.sign), ports[i]);
        }
    }
}

// A number of one kind is read alike wherever it is taken: seconds, per cent and metres are plain
// decimals, in the run's options and in `report`'s.
TEST(LabCommandLine, ADecimalIsReadAlikeByTheRunAndTheReport) {
    const std::vector<std::string> fix = {"--reference", "48,11", "COM5"};
    for (const std::string name : {"--pass-ttff", "--pass-rate", "--fix-within"}) {
        for (const std::string value : {"1e2", "0x10", " 5", "-0", "5,5", "1..2", ""}) {
            const ParsedOptions run = ParseLabOptions({name, value, "--pass-ttff=9", "COM5"});
            EXPECT_EQ(run.error, name + ": bad value '" + value + "'" +
                                     (name == "--fix-within" ? " (metres, more than 0)" : ""));
            if (name == "--fix-within") continue;
            testing::internal::CaptureStderr();
            std::ostringstream out;
            EXPECT_EQ(RunReportCommand({name, value, "--pass-ttff=9", "/nonexistent.csv"}, out), 2);
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "quorvel-lab report: " + run.error + "\n");
        }
        for (const std::string value : {"12", "12.5", ".5", "5."}) {
            std::vector<std::string> args = {name, value, "--pass-ttff=9"};
            args.insert(args.end(), fix.begin(), fix.end());
            EXPECT_EQ(ParseLabOptions(args).error, "") << name << " " << value;
        }
    }
}

TEST(LabOrder, ChecksumEscapesAndLineEnd) {
    const std::pair<std::string, std::string> rows[] = {
        {"$PXEMSRT,C", "$PXEMSRT,C*3A\r\n"},
        {"$PXEMSRT,C*3A", "$PXEMSRT,C*3A\r\n"},
        {"$PXEMSRT,C*3a", "$PXEMSRT,C*3a\r\n"},
        {"$PXEMSRT,C*3A\\x0D\\x0A", "$PXEMSRT,C*3A\r\n"},
        {"$GPQ,GGA", "$GPQ,GGA*2B\r\n"},
        {"$PXEMSRT,C*", "$PXEMSRT,C*3A\r\n"},
        {"\\xB5\\x62\\x00", std::string("\xB5\x62\x00", 3)},
        {"RESET", "RESET"}};
    for (const auto& [text, bytes] : rows) EXPECT_EQ(BuildOrder(text), bytes) << text;
    for (const char* bad : {"\\x4", "", "$PXEMSRT,C*zz", "$PXEMSRT,C*3", "$PXEMSRT,C*3A,X", "$A**"})
        EXPECT_FALSE(BuildOrder(bad)) << bad;
}

TEST(LabStatistics, MinMedianP95Max) {
    std::vector<double> hundred;
    for (int i = 100; i >= 1; --i) hundred.push_back(i);
    const std::pair<std::vector<double>, std::vector<double>> rows[] = {
        {{7}, {7, 7, 7, 7}},
        {{4, 1, 3, 2}, {1, 2.5, 4, 4}},
        {{5, 1, 4, 2, 3}, {1, 3, 5, 5}},
        {hundred, {1, 50.5, 95, 100}}};
    for (const auto& [values, spread] : rows) {
        const auto s = SpreadOf(values);
        ASSERT_TRUE(s);
        EXPECT_EQ(std::vector<double>({s->min, s->median, s->p95, s->max}), spread);
    }
    EXPECT_FALSE(SpreadOf({}));
    // Through the tally as the summary shows it: the values kept whole, each figure's count,
    // and the cycles without a fix beside them.
    Tally t;
    for (const auto& ttff : {std::optional(4.1), std::optional(4.2), std::optional(1234567.8),
                             std::optional(1234567.8), std::optional<double>()})
        t.Add({"", "COM5", 1, Verdict::Ok, 4, ttff, {}, ""});
    const auto cells = SummaryCells(t);
    EXPECT_EQ(std::vector<std::string>(cells.end() - 5, cells.end()),
              std::vector<std::string>({"5", "4.0 / 4.0 / 4.0 / 4.0", "4",
                                        "4.1 / 617286.0 / 1234567.8 / 1234567.8", "1"}));
}

}  // namespace
}  // namespace quorvel::lab
