// The decoder of the worker's JSON lines, line by line: every event, the result with and
// without its outcome token, and what is not an event (a missing field, a line that is no JSON
// object, an event this reader does not know).
#include "worker/WorkerMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An absent number gives "none", so a row can tell a JSON null from a 0. QString::number keeps six
// significant digits by default: 1890.5 stays "1890.5", while a longer figure in a row would come
// out rounded.
std::string Figure(const std::optional<double>& value) {
    return value ? QString::number(*value).toStdString() : "none";
}

// The unit, where the line names one.
std::string Unit(const QString& unit) {
    // The space in front belongs to the returned text, so the callers append it without a
    // separator and an empty unit leaves no gap. A missing unit and an empty one look the same
    // here.
    return unit.isEmpty() ? "" : " unit=" + unit.toStdString();
}

// The decoded value as one short text, so a row states everything the decoder found.
std::string Describe(const WorkerMessage& m) {
    // The port is read from the message itself, not from the typed value, so it is fetched once
    // for all the branches below. The text for a broken line leaves it out.
    const std::string port = m.Port().toStdString();
    // As gives a pointer that is null when the message holds something else, so the first branch
    // with a pointer decides the text.
    if (const auto* s = m.As<WorkerStart>()) {
        // The brackets make an empty device_id visible as "[]". Unit and slot come last and only
        // when they are set, so the rows without them need no placeholder.
        return "start " + port + " " + s->device.toStdString() + " [" + s->device_id.toStdString() +
               "] " + std::to_string(s->image_size) + " " + s->image_label.toStdString() + " " +
               s->image_sha256.toStdString() + Unit(s->unit) +
               (s->slot.isEmpty() ? "" : " slot=" + s->slot.toStdString());
    }
    if (const auto* p = m.As<WorkerPhase>()) {
        return "phase " + port + " " + p->phase.toStdString();
    }
    if (const auto* l = m.As<WorkerLine>()) {
        return "line " + port + " " + l->text.toStdString();
    }
    if (const auto* p = m.As<WorkerProgress>()) {
        // The integers go through std::to_string, the optional doubles through Figure:
        // std::to_string would write 1890.5 as "1890.500000".
        return "progress " + port + " " + std::to_string(p->percent) + "% " +
               std::to_string(p->bytes) + " " + Figure(p->bytes_per_s) + " " +
               Figure(p->seconds_left);
    }
    if (const auto* r = m.As<WorkerResult>()) {
        // Absent optionals get words of their own, "unknown" for the outcome and "none" for the
        // status, so a status of 0 would still show as 0. The pair at the end is resends before
        // timeouts: 2 and 3 give "2/3".
        return "result " + port + (r->ok ? " ok" : " failed") + " [" + r->reason.toStdString() +
               "] " + (r->outcome ? std::string(OutcomeToken(*r->outcome)) : "unknown") +
               " status=" + (r->status ? std::to_string(*r->status) : "none") + " " +
               std::to_string(r->resends) + "/" + std::to_string(r->timeouts) + Unit(r->unit) +
               (r->record_error.isEmpty() ? ""
                                          : " unrecorded [" + r->record_error.toStdString() + "]");
    }
    if (const auto* u = m.As<WorkerUnknownEvent>()) {
        return "unknown " + port + " " + u->event.toStdString();
    }
    // Reached only when no branch above matched, and the pointer is used without a test. A new
    // kind of message therefore needs its own branch above this line, or the test would crash here
    // instead of failing.
    return "broken: " + m.As<WorkerBrokenLine>()->error.toStdString();
}

// One row of the table below. The name becomes part of the test's name, so it has to be unique and
// made of letters, digits and underscores, as GoogleTest requires.
struct LineRow {
    const char* name;
    const char* line;
    const char* decoded;
};

class WorkerMessageDecode : public ::testing::TestWithParam<LineRow> {};

TEST_P(WorkerMessageDecode, OneLineInOneTypedValueOut) {
    const WorkerMessage message = WorkerMessage::Decode(GetParam().line);
    EXPECT_EQ(Describe(message), GetParam().decoded);
    // The line stays as the worker wrote it, to be passed on byte for byte.
    EXPECT_EQ(message.Line(), QByteArray(GetParam().line));
    // rfind with position 0 can match only at the start, so it returns 0 for a text that begins
    // with "broken" and npos for the others. An unknown event still counts as an event: "unknown
    // COM3 temperature" expects true.
    EXPECT_EQ(message.IsEvent(), std::string(GetParam().decoded).rfind("broken", 0) != 0);
}

// Damage in an extra and damage in a required field end differently: a unit of 42 or a
// record_error of 5 is dropped and the rest is kept, while an image_size given as text breaks the
// whole line. Without a known outcome token, ok true gives completed and a failure gives unknown.
// The endings "illegal value" and "unterminated string" are Qt's own JSON error texts. One row
// needs the raw string delimiter "line" because its JSON contains a parenthesis followed by a
// quote, which would end a plain raw string.
INSTANTIATE_TEST_SUITE_P(
    Rows, WorkerMessageDecode,
    ::testing::Values(
        LineRow{"Start",
                R"({"event":"start","port":"COM3","device":"/dev/pts/4","device_id":"usb-X","image_label":"Ulvo 5.01.002","image_sha256":"4835bd51","image_size":524288})",
                "start COM3 /dev/pts/4 [usb-X] 524288 Ulvo 5.01.002 4835bd51"},
        LineRow{"StartInASlot",
                R"({"event":"start","port":"COM3","device":"/dev/ttyUSB0","device_id":"usb-X","slot":"pci-0000:00:14.0-usb-0:1.2:1.0-port0","unit":"","image_label":"U","image_sha256":"ab","image_size":524288})",
                "start COM3 /dev/ttyUSB0 [usb-X] 524288 U ab slot=pci-0000:00:14.0-usb-0:1.2:1.0-port0"},
        LineRow{"StartForAUnit",
                R"({"event":"start","port":"COM3","device":"/dev/pts/4","device_id":"","unit":"SN-0042","image_label":"U","image_sha256":"ab","image_size":524288})",
                "start COM3 /dev/pts/4 [] 524288 U ab unit=SN-0042"},
        LineRow{"StartForNoUnit",
                R"({"event":"start","port":"COM3","device":"/dev/pts/4","device_id":"","unit":"","image_label":"U","image_sha256":"ab","image_size":524288})",
                "start COM3 /dev/pts/4 [] 524288 U ab"},
        // A unit is an extra: a line with something else in its place still tells the start.
        LineRow{"StartWithAUnitAsANumber",
                R"({"event":"start","port":"COM3","device":"/dev/pts/4","device_id":"","unit":42,"image_label":"U","image_sha256":"ab","image_size":524288})",
                "start COM3 /dev/pts/4 [] 524288 U ab"},
        LineRow{"ResultForAUnit",
                R"({"event":"result","port":"tcp://127.0.0.1:4001","ok":false,"reason":"r","outcome":"set-up","unit":"A=B","resends":0,"timeouts":0})",
                "result tcp://127.0.0.1:4001 failed [r] set-up status=none 0/0 unit=A=B"},
        LineRow{"Phase", R"({"event":"phase","port":"COM3","phase":"writing"})",
                "phase COM3 writing"},
        LineRow{"Line", R"({"port":"COM3","event":"line","text":"Firmware Write Complete."})",
                "line COM3 Firmware Write Complete."},
        LineRow{
            "Progress",
            R"({"event":"progress","port":"COM3","bytes":213000,"bytes_per_s":1890.5,"percent":42,"seconds_left":161.2})",
            "progress COM3 42% 213000 1890.5 161.2"},
        LineRow{
            "ProgressBeforeAnEstimate",
            R"({"event":"progress","port":"COM3","bytes":0,"bytes_per_s":null,"percent":0,"seconds_left":null})",
            "progress COM3 0% 0 none none"},
        LineRow{
            "ResultWithOutcomeAndStatus",
            R"line({"event":"result","port":"COM3","ok":false,"reason":"Firmware write operation failed. (Ulvo Error: Flash Checksum Failed)","outcome":"controller-status","status":7,"resends":2,"timeouts":3})line",
            "result COM3 failed [Firmware write operation failed. (Ulvo Error: Flash Checksum "
            "Failed)] controller-status status=7 2/3"},
        LineRow{"ResultCompletedWithoutOutcome",
                R"({"event":"result","port":"COM3","ok":true,"resends":0,"timeouts":1})",
                "result COM3 ok [] completed status=none 0/1"},
        LineRow{
            "ResultFailedWithoutOutcome",
            R"({"event":"result","port":"COM3","ok":false,"reason":"Firmware download operation canceled- unit state unknown.","resends":0,"timeouts":0})",
            "result COM3 failed [Firmware download operation canceled- unit state unknown.] "
            "unknown status=none 0/0"},
        LineRow{
            "ResultWithATokenFromLater",
            R"({"event":"result","port":"COM3","ok":false,"reason":"x","outcome":"solar-flare","resends":0,"timeouts":0})",
            "result COM3 failed [x] unknown status=none 0/0"},
        LineRow{
            "ResultWhoseRecordCouldNotBeWritten",
            R"({"event":"result","port":"COM3","ok":true,"outcome":"completed","resends":0,"timeouts":0,"record_error":"The download record could not be written: /s/downloads.jsonl: cannot write the record: No space left on device; the download's record is lost."})",
            "result COM3 ok [] completed status=none 0/0 unrecorded [The download record could "
            "not be written: /s/downloads.jsonl: cannot write the record: No space left on "
            "device; the download's record is lost.]"},
        LineRow{
            "ResultWithARecordErrorNotText",
            R"({"event":"result","port":"COM3","ok":true,"outcome":"completed","resends":0,"timeouts":0,"record_error":5})",
            "result COM3 ok [] completed status=none 0/0"},
        LineRow{"ResultWithoutOk", R"({"event":"result","port":"COM3","resends":0,"timeouts":0})",
                "broken: result line without the true or false \"ok\""},
        LineRow{"FailedResultWithoutReason",
                R"({"event":"result","port":"COM3","ok":false,"resends":0,"timeouts":0})",
                "broken: result line without the text \"reason\""},
        LineRow{
            "ProgressWithoutPercent",
            R"({"event":"progress","port":"COM3","bytes":5,"bytes_per_s":null,"seconds_left":null})",
            "broken: progress line without the number \"percent\""},
        LineRow{
            "StartWithASizeAsText",
            R"({"event":"start","port":"COM3","device":"/dev/pts/4","device_id":"","image_label":"U","image_sha256":"ab","image_size":"524288"})",
            "broken: start line without the number \"image_size\""},
        LineRow{"NoPort", R"({"event":"phase","phase":"writing"})",
                "broken: a JSON object without \"event\" and \"port\""},
        LineRow{"AnArray", R"(["event","phase"])", "broken: not a JSON object"},
        LineRow{"NotJson", "ulvo.serial: COM3 opened on /dev/pts/1",
                "broken: not JSON: illegal value"},
        LineRow{"HalfALine", R"({"event":"line","port":"COM3","te)",
                "broken: not JSON: unterminated string"},
        LineRow{"UnknownEvent", R"({"event":"temperature","port":"COM3","celsius":41})",
                "unknown COM3 temperature"}),
    [](const auto& info) { return std::string(info.param.name); });

// A result the reader makes itself reads back as the same result, in the worker's own form.
TEST(WorkerMessageMakeResult, ReadsBackAsTheSameResult) {
    // Only outcome and reason are set. The "failed", "status=none" and "0/0" expected below come
    // from the defaults of WorkerResult, so a changed default shows up here.
    WorkerResult lost;
    lost.outcome = OutcomeKind::WorkerLost;
    lost.reason = "The download worker for COM2 ended without a result (signal 9).";
    const WorkerMessage made = WorkerMessage::MakeResult("COM2", lost);
    // The round trip alone would also pass if both sides lost the same field, so the next check
    // pins the text itself.
    EXPECT_EQ(Describe(WorkerMessage::Decode(made.Line())), Describe(made));
    EXPECT_EQ(Describe(made), "result COM2 failed [The download worker for COM2 ended without a "
                              "result (signal 9).] worker-lost status=none 0/0");
    // The unit goes with it, and "" when there is none, as a worker writes it.
    EXPECT_TRUE(made.Line().contains(R"("unit":"")")) << made.Line().toStdString();
    // The same result is used again with one more field set, so each later message carries
    // everything the earlier ones did.
    lost.unit = "SN-0043";
    const WorkerMessage forUnit = WorkerMessage::MakeResult("COM2", lost);
    EXPECT_EQ(Describe(WorkerMessage::Decode(forUnit.Line())), Describe(forUnit));
    EXPECT_EQ(Describe(forUnit), "result COM2 failed [The download worker for COM2 ended without "
                                 "a result (signal 9).] worker-lost status=none 0/0 unit=SN-0043");
    // The unit is still set, so this message has both extras. Describe puts the unit before the
    // record error, which is why the check below can look at the end of the text alone.
    lost.record_error = "The download record could not be written: /s/downloads.jsonl: x";
    const WorkerMessage unrecorded = WorkerMessage::MakeResult("COM2", lost);
    EXPECT_EQ(Describe(WorkerMessage::Decode(unrecorded.Line())), Describe(unrecorded));
    EXPECT_TRUE(
        Describe(unrecorded).ends_with(" unrecorded [" + lost.record_error.toStdString() + "]"));
}

} // namespace
