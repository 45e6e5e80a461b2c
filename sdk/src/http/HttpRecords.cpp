#include "corvane/http/request.h"

namespace corvane {
namespace http {

HttpRequestPerform::~HttpRequestPerform() = default;

}  // namespace http
}  // namespace corvane
