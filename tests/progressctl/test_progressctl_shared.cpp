// Several clients, pipe and run, on the one display that the first of
// them started; on a desktop where no other display runs (the suite runs
// this test alone).
#include "ctl_runner.h"
#include "running_displays.h"

#include <memory>
#include <vector>

namespace {

// Two clients share the display that the first started, whichever ends
// first, pipe and run in every pairing: the window closes when the last
// one ends, not before, and the display ends with it. run's program here
// passes on what progressctl's input brings.
void test_clients_share_a_display()
{
    const std::string relay = "run -- \"" + builtProgram("progress_printer.exe") + "\" relay";
    for (const char *starterKind : {"pipe", "run"})
    for (const char *otherKind : {"pipe", "run"})
    for (bool starterEndsFirst : {true, false}) {
        char order[96];
        std::snprintf(order, sizeof order, "%s, then %s; %s", starterKind, otherKind,
                      starterEndsFirst ? "the starter ends first" : "the other ends first");
        auto command = [&](const char *kind) { return std::string(kind) == "run" ? relay : std::string("pipe"); };
        CtlProcess starter(command(starterKind));
        starter.write("10\n");
        ok(waitFor([] { return shownText() == " 10%"; }, 15000), "%s: the first client started a display at 10 (%s)",
           order, shownText().c_str());
        CtlProcess other(command(otherKind));
        CtlProcess *first = starterEndsFirst ? &starter : &other, *second = starterEndsFirst ? &other : &starter;
        other.write("20\n");
        ok(waitFor([] { return shownText() == " 20%"; }), "%s: the second drives it to 20", order);
        first->closeInput();
        long code = first->waitForExit();
        ok(code == 0, "%s: it ended with 0, not %ld", order, code);
        second->write("70\n");
        ok(waitFor([] { return shownText() == " 70%"; }), "%s: the window stayed open for the other, at 70 (%s)",
           order, shownText().c_str());
        second->closeInput();
        code = second->waitForExit();
        ok(code == 0, "%s: the last ended with 0, not %ld", order, code);
        ok(waitFor([] { return runningDisplayCount() == 0; }), "%s: and the display the first started has ended",
           order);
        endEveryDisplay();
    }
}

// Short pipes started together with no display running: one display
// for all of them, none of them failing, and none left when all are done.
void test_racing_short_pipes()
{
    for (int round = 0; round < 5; round++) {
        std::vector<std::unique_ptr<CtlProcess>> pipes;
        for (int k = 0; k < 8; k++)
            pipes.push_back(std::make_unique<CtlProcess>("pipe"));
        for (int k = 0; k < 8; k++) {
            pipes[k]->write(std::to_string(10 * k) + "\n");
            pipes[k]->closeInput();
        }
        for (int k = 0; k < 8; k++) {
            long code = pipes[k]->waitForExit(30000);
            ok(code == 0, "round %d, pipe %d of 8 started together: exit 0, not %ld", round, k, code);
        }
        ok(waitFor([] { return runningDisplayCount() == 0; }), "round %d: no display left when all had ended", round);
        endEveryDisplay();
    }
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"clients_share_a_display", test_clients_share_a_display},
        {"racing_short_pipes", test_racing_short_pipes},
    });
}
