// Lists every job a scheduler knows, one line each: "<id>\t<state>\t<name>". A listing answers at
// most 500 jobs, so the jobs are asked for page by page from the number after the last one seen. A
// scheduler that restarted lists its older jobs without their attributes until one asks for that job
// alone: their names are asked for one by one.
#include <cups/cups.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
// The job's name, asked of that job alone.
std::string NameOf(int id) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-name");
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/");
    std::string name;
    if (ipp_attribute_t* attr = ippFindAttribute(response, "job-name", IPP_TAG_ZERO))
        name = ippGetString(attr, 0, nullptr);
    ippDelete(response);
    return name;
}
} // namespace

int main() {
    int next = 1;
    for (;;) {
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
        ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 0);
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "first-job-id", next);
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit", 500);
        static const char* const attributes[] = {"job-id", "job-state", "job-name"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                      attributes);
        ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
        if (response == nullptr || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
            std::fprintf(stderr, "listjobs: %s\n", cupsLastErrorString());
            ippDelete(response);
            return 1;
        }
        int id = 0, state = 0, seen = 0;
        const char* name = "";
        const auto flush = [&] {
            if (id > 0) {
                const std::string known = *name ? std::string(name) : NameOf(id);
                std::printf("%d\t%d\t%s\n", id, state, known.c_str());
                ++seen;
                next = id + 1;
            }
            id = state = 0;
            name = "";
        };
        for (ipp_attribute_t* attr = ippFirstAttribute(response); attr; attr = ippNextAttribute(response)) {
            const char* key = ippGetName(attr);
            if (key == nullptr) {
                flush();
            } else if (std::strcmp(key, "job-id") == 0) {
                id = ippGetInteger(attr, 0);
            } else if (std::strcmp(key, "job-state") == 0) {
                state = ippGetInteger(attr, 0);
            } else if (std::strcmp(key, "job-name") == 0) {
                name = ippGetString(attr, 0, nullptr);
            }
        }
        flush();
        ippDelete(response);
        if (seen == 0)
            return 0;
    }
}
