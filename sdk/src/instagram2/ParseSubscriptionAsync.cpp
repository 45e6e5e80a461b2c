/*
 * Fetches one page of a subscription's media and parses it into the caller's ParseResult. The base
 * class runs the request: start() has the derived class build it, performRequest() sends it, and
 * onResponse() turns away stopped, oversized, failed or empty answers and passes the rest to
 * parseResponse() through the core's parse queue. The derived class builds the GraphQL request and
 * reads the JSON into elements and page info. The result counts as failed from construction until
 * a page has been parsed. Description and result are held by pointer and must outlive the
 * callback, which reports the end of the work whether or not the page could be read.
 */
#include "corvane/instagram2/parse_subscription_async.h"

#include "corvane/http/error_categories.h"
#include "corvane/instagram/json_readers.h"
#include "corvane/instagram/media_page_parsers.h"
#include "corvane/instagram/request_builders.h"
#include "corvane/instagram/service_urls.h"
#include "corvane/instagram2/http_request_perform.h"
#include "corvane/instagram2/picloom_core.h"
#include "corvane/make_shared_helper.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

namespace corvane {
namespace instagram2 {

namespace {

// The subscription type when it is one with media pages, else 0.
int pageType(const SubscripriptionInfo& description) {
    // The test takes the enumerators from SubscriptionUser to SubscriptionSaved as one unbroken
    // range, both ends included. A new type placed between them would count as having media pages.
    const int type = description.type;
    return type >= SubscriptionUser && type <= SubscriptionSaved ? type : 0;
}

}  // namespace

// The elements, failed and pageInfo members point straight into the result, so the parse writes
// there in place and there is no copying step at the end.
ParseSubscriptionAsyncBase::ParseSubscriptionAsyncBase(const PicloomCorePtr& core,
                                                       const Controller::ImplPtr& controller,
                                                       SubscripriptionInfo& description,
                                                       ParseResult& result,
                                                       const boost::function<void()>& callback)
    : core(core),
      controller(controller),
      description(&description),
      siteId(description.id),
      callback(callback),
      elements(&result.elements),
      failed(&result.failed),
      pageInfo(&result.pageInfo) {
    *failed = true;
}

ParseSubscriptionAsyncBase::~ParseSubscriptionAsyncBase() = default;

void ParseSubscriptionAsyncBase::start() {
    try {
        // Has to come before the size bound is set: createRequest() may assign a whole new
        // request, which would wipe out a bound set earlier.
        createRequest();
    } catch (...) {
        // The request keeps its empty URL: the page then fails below.
    }
    // The read stops at the bound, not after it.
    request.maxContentSize = maxPageBytes;
    performRequest();
}

void ParseSubscriptionAsyncBase::performRequest() {
    const boost::shared_ptr<ParseSubscriptionAsyncBase> self = shared_from_this();
    // An empty URL is the sign that no request could be built, either because createRequest()
    // threw or because it cleared the URL itself.
    if (!request.url.empty()) {
        HttpRequestPerform::create(core, controller)
            ->perform(request, [self](http::HttpSimpleResponse&& response) {
                self->onResponse(std::move(response));
            });
        return;
    }
    // This failure is posted like a finished parse instead of calling the callback from inside
    // start().
    core->post([self] {
        *self->failed = true;
        self->callback();
    });
}

void ParseSubscriptionAsyncBase::onResponse(http::HttpSimpleResponse&& response) {
    // A stop is looked at before the answer is. The result stays failed as the constructor set it,
    // and nothing is logged.
    if (controller && controller->is_stopped()) {
        callback();
        return;
    }
    // The read stops at the bound; a producer that kept no bound gives the
    // whole answer.
    const bool tooLarge =
        response.error == http::error::make_error_code(http::error::content_too_large) ||
        (!response.error && response.content.size() > maxPageBytes);
    // An answer of exactly maxPageBytes that came without an error still passes; one byte more is
    // refused. The check stands before the parse so that an oversized text never reaches the JSON
    // reader.
    if (tooLarge) {
        if (Log* log = core->logger())
            log->write_format(2, boost::format("[ParseSubscriptionAsyncBase]: page refused, "
                                               "more than %1% bytes, %2% read") %
                                     maxPageBytes % response.content.size());
        *failed = true;
        callback();
        return;
    }
    if (!response.error && !response.content.empty()) {
        const boost::shared_ptr<ParseSubscriptionAsyncBase> self = shared_from_this();
        // The answer moves to the parse; it is not copied on the way.
        const auto answer = boost::make_shared<http::HttpSimpleResponse>(std::move(response));
        // The handler owns both this object and the answer, so they live until the parse has run.
        // From here on parseResponse() is the one to report the end.
        core->postParse([self, answer] { self->parseResponse(*answer); });
        return;
    }
    *failed = true;
    // Reached on a request error or an empty body; there is nothing to parse, so the callback is
    // called directly.
    callback();
}

boost::shared_ptr<ParseSubscriptionAsync> ParseSubscriptionAsync::create(
    const PicloomCorePtr& core, const Controller::ImplPtr& controller,
    SubscripriptionInfo& description, const std::string& maxId, ParseResult& result,
    const boost::function<void()>& callback) {
    // Refused like the working service while the core is being disposed.
    core->getWorkingService();
    return boost::make_shared<MakeSharedHelper<ParseSubscriptionAsync>>(
        core, controller, description, maxId, result, callback);
}

ParseSubscriptionAsync::ParseSubscriptionAsync(const PicloomCorePtr& core,
                                               const Controller::ImplPtr& controller,
                                               SubscripriptionInfo& description,
                                               const std::string& maxId, ParseResult& result,
                                               const boost::function<void()>& callback)
    : ParseSubscriptionAsyncBase(core, controller, description, result, callback),
      maxId(maxId),
      responseText(&result.responseText) {}

void ParseSubscriptionAsync::createRequest() {
    // Without a site id there is nothing to ask for. The cleared URL makes performRequest() report
    // a failure without sending anything.
    if (siteId.empty()) {
        request.url.clear();
        return;
    }
    request =
        instagram::createGraphqlMediaRequest(core->internalSettings(), http::StringMap(), siteId,
                                             description->query, maxId, pageType(*description));
}

void ParseSubscriptionAsync::parseResponse(http::HttpSimpleResponse& response) {
    // Reset before the parse, so that a page that fails midway does not pass off an earlier page's
    // info or count as its own. The flags and cursors are overwritten only after the parser
    // returns, so they mean nothing while page_info_received is false.
    pageInfo->page_info_received = false;
    pageInfo->count = boost::none;
    if (Log* log = core->logger())
        log->write_format(6, boost::format("[ParseSubscriptionAsync] reading a page of %1% bytes, "
                                           "'%2%', maxId: '%3%'") %
                                 response.content.size() % description->query % maxId);
    try {
        // A value that is not Unicode (a caption cut inside a character, a
        // lone surrogate) is mended here rather than failing the page.
        if (const std::size_t mended = instagram::repairJsonText(response.content)) {
            if (Log* log = core->logger())
                log->write_format(3, boost::format("[ParseSubscriptionAsync] %1% text(s) not valid "
                                                   "Unicode replaced with U+FFFD, page of '%2%', "
                                                   "maxId: '%3%'") %
                                         mended % description->query % maxId);
        }
        // The parser fills local objects first. If it throws, the caller's elements are untouched
        // and the result is still marked as failed from construction.
        std::vector<instagram::InstagramElementDescription> parsed;
        instagram::PageInfoDescription page;
        std::size_t withoutId = 0;
        instagram::MediaPageReadOptions options;
        const PicloomCorePtr owner = core;
        const Controller::ImplPtr stop = controller;
        // Lets the parser give up partway through a long page. The core and the controller are
        // captured by value, so the check owns what it asks; a null controller simply never stops
        // the parse.
        options.stopped = [owner, stop] {
            return owner->isShuttingDown() || (stop && stop->is_stopped());
        };
        // An element without id is never stored: it is not kept either.
        std::size_t kept = 0;
        // The two counters are captured by reference, which holds because options is used only for
        // the call below. Elements without an id do not use up the limit. The count is raised
        // before it is compared, so exactly maxPagePosts posts pass and the next one throws, which
        // drops the whole page rather than cutting it short.
        options.keep = [&withoutId, &kept](instagram::InstagramElementDescription& element) {
            if (element.id.empty()) {
                ++withoutId;
                return false;
            }
            if (++kept > maxPagePosts)
                throw std::runtime_error("more than " + std::to_string(maxPagePosts) +
                                         " posts in one page");
            return true;
        };
        const bool ok = instagram::parseMediaJsonByType(
            response.content, static_cast<instagram::SearchPhotosType>(pageType(*description)),
            parsed, page, options);
        // Logged once with a total, not for each element, so a bad page gives a single line.
        if (withoutId > 0) {
            if (Log* log = core->logger())
                log->write_format(3, boost::format("[ParseSubscriptionAsync] elements without id "
                                                   "skipped: %1%, page of '%2%', maxId: '%3%'") %
                                         withoutId % description->query % maxId);
        }
        *failed = !ok;
        // Appended, not assigned: elements already in the result stay in front. The strings are
        // moved, and parsed is not read again afterwards.
        elements->insert(elements->end(), std::make_move_iterator(parsed.begin()),
                         std::make_move_iterator(parsed.end()));
        // Values absent from the answer get defaults: no further pages, empty cursors and, below,
        // a good status.
        pageInfo->has_previous_page = page.has_previous_page.value_or(false);
        pageInfo->has_next_page = page.has_next_page.value_or(false);
        pageInfo->start_cursor = page.start_cursor.value_or(std::string());
        pageInfo->end_cursor = page.end_cursor.value_or(std::string());
        // Tests whether either flag was present, not whether it is true. An answer that says
        // has_next_page is false counts as received, so a caller can tell a stated last page from
        // an answer that said nothing about paging.
        pageInfo->page_info_received = page.has_previous_page || page.has_next_page;
        pageInfo->status_ok = page.status_ok.value_or(true);
        pageInfo->message.clear();
        pageInfo->count = page.count;
        // Thrown only after elements and page info are stored, so whatever was read stays with the
        // caller. The throw leads to the general handler, which keeps the text of the answer and
        // logs the failure.
        if (!ok) throw std::runtime_error("parseMediaJson error");
    } catch (const instagram::ParseStopped&) {
        // Stopped or shutting down: the page counts as failed, unlogged.
        *failed = true;
    } catch (...) {
        *responseText = std::move(response.content);
        // The answer of a signed-in request may carry personal data: only
        // its size goes into the log.
        if (Log* log = core->logger())
            log->write_format(
                2, boost::format("[ParseSubscriptionAsyncBase]: can't parse response (%1%), "
                                 "status: %2% (%3%), length: %4%") %
                       boost::algorithm::trim_right_copy(
                           boost::current_exception_diagnostic_information()) %
                       response.error.value() % response.error.message() % responseText->size());
    }
    // Success, stop and failure all end here. The callback goes through the core instead of being
    // called from within the parse.
    core->post(callback);
}

}  // namespace instagram2
}  // namespace corvane
