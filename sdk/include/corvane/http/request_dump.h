// Readable pictures of requests and responses on standard output, with
// cookie values and credential headers masked.
#pragma once

#include "corvane/http/request.h"

namespace corvane {

void dumpRequest(const http::HttpSimpleRequest& request);
void dumpResponse(const http::HttpSimpleResponse& response);

}  // namespace corvane
