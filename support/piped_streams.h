// A child process's standard streams through pipes (progressctl run's,
// and the tests' and benchmarks' children): fed and drained on threads of
// their own, so that neither side blocks the other.
#pragma once

#include <windows.h>

#include <string>

// A pipe with one end inheritable, for the child: the read end when the
// child reads from it, the write end when the child writes into it.
struct ChildPipe {
    HANDLE read = nullptr, write = nullptr;
    explicit ChildPipe(bool childReads)
    {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        CreatePipe(&read, &write, &inherit, 1 << 16);
        SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
    }
};

// Writes all of input into pipe, then closes it, so that the child sees
// its input end. input must outlive the thread.
inline HANDLE feedOnThread(HANDLE pipe, const std::string &input)
{
    struct Job {
        HANDLE pipe;
        const std::string *input;
        static DWORD WINAPI run(void *context)
        {
            Job *job = static_cast<Job *>(context);
            size_t done = 0;
            DWORD count;
            while (done < job->input->size()) {
                DWORD chunk = (DWORD)(job->input->size() - done < 65536 ? job->input->size() - done : 65536);
                if (!WriteFile(job->pipe, job->input->data() + done, chunk, &count, nullptr))
                    break;
                done += count;
            }
            CloseHandle(job->pipe);
            delete job;
            return 0;
        }
    };
    return CreateThread(nullptr, 0, Job::run, new Job{pipe, &input}, 0, nullptr);
}

// Reads pipe to its end into *sink, or drops what it reads when sink is
// null; a slow reader starts only after startAfterMs. sink must outlive
// the thread.
inline HANDLE drainOnThread(HANDLE pipe, std::string *sink, DWORD startAfterMs = 0)
{
    struct Job {
        HANDLE pipe;
        std::string *sink;
        DWORD startAfterMs;
        static DWORD WINAPI run(void *context)
        {
            Job *job = static_cast<Job *>(context);
            Sleep(job->startAfterMs);
            std::string buffer(1 << 16, '\0');
            DWORD count;
            while (ReadFile(job->pipe, &buffer[0], (DWORD)buffer.size(), &count, nullptr) && count)
                if (job->sink)
                    job->sink->append(buffer.data(), count);
            delete job;
            return 0;
        }
    };
    return CreateThread(nullptr, 0, Job::run, new Job{pipe, sink, startAfterMs}, 0, nullptr);
}
