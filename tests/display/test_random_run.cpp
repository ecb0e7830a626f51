// Thousands of random requests in batches, sent or posted, each batch
// checked against the two-state model.
#include "remote_model.h"

#include <cstdlib>
#include <random>

namespace {

struct Request {
    WPARAM code;
    LPARAM percent;
};

Request randomRequest(std::mt19937 &random)
{
    std::uniform_int_distribution<int> pick(0, 99);
    int kind = pick(random);
    WPARAM code = kind < 20 ? PROGRESS_OPEN : kind < 35 ? PROGRESS_CLOSE : kind < 80 ? PROGRESS_SET
                : std::uniform_int_distribution<DWORD>(3, 0xFFFFFFFF)(random);
    LPARAM percent = pick(random) < 70 ? std::uniform_int_distribution<int>(-20, 130)(random)
                                       : (LPARAM)std::uniform_int_distribution<LONG>()(random);
    return {code, percent};
}

void test_random_batches()
{
    unsigned seed = std::getenv("ZIVORIZ_SEED") ? std::atoi(std::getenv("ZIVORIZ_SEED")) : 20261218;
    std::printf("seed %u (set ZIVORIZ_SEED to repeat another)\n", seed);
    std::mt19937 random(seed);
    Display display;
    RemoteModel model;
    LONG marker = 10000000;
    int requests = 0, batches = 0, failuresBefore = failureCount();
    while (requests < 4000 && batches < 2000) {
        if (failureCount() != failuresBefore) {
            std::printf("stopped after batch %d: the display no longer follows the model\n", batches);
            break;
        }
        bool posted = random() % 2;
        int size = 1 + random() % 40;
        batches++;
        for (int i = 0; i < size; i++, requests++) {
            Request r = randomRequest(random);
            model.apply(r.code, r.percent);
            if (posted) {
                display.post(r.code, r.percent);
                continue;
            }
            LRESULT result = display.send(r.code, r.percent);
            if (result != 0)
                ok(false, "batch %d: request %lu, %ld gets 0, not %ld", batches, (unsigned long)r.code,
                   (long)r.percent, (long)result);
        }
        char context[64];
        std::snprintf(context, sizeof context, "batch %d (%s, %d requests)", batches, posted ? "posted" : "sent",
                      size);
        if (posted && !model.open) {
            checkClosedAfterPostsHandled(display, model, context);
            continue;
        }
        // An open window ends the batch with a state only its last request
        // can produce.
        if (posted)
            ok(postMarkerAndWait(display, model, ++marker, 15000), "posted batch %d handled up to its marker", batches);
        checkAgainstModel(display, model, context);
    }
    std::printf("%d requests in %d batches\n", requests, batches);
    ok(display.send(PROGRESS_CLOSE) == 0 && display.progressWindows().empty(), "closes at the end");
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {{"random_batches", test_random_batches}});
}
