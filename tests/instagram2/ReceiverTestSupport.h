// Helpers of the receiver tests: the built-in GraphQL query ids, a
// subscription description, and a GraphQL address taken apart.
#pragma once

#include "FakePhotoService.h"
#include "corvane/instagram/subscription_page_parser.h"

#include <string>

namespace corvane_test {

const std::string kRelsContentQuery = "bdpsb_bdpn=b0j62as51nzz9k3yih7u21236q2517v7";
const std::string kAllRelsQuery = "bvlaf_twzn=j8h21cs3838505ek3s654l5p411s23i6";
const std::string kTaggedQuery = "hduhz_blni=44hf70n2747mpvi73580qnmk153m8823";

inline corvane::instagram2::SubscripriptionInfo subscription(int type, const std::string& name,
                                                             const std::string& id,
                                                             const std::string& slug = "") {
    corvane::instagram2::SubscripriptionInfo info;
    info.type = type;
    info.query = name;
    info.id = id;
    info.slug = slug;
    return info;
}

// The query id and the decoded variables of a GraphQL address or target
// ("...?<query id>&variables=<encoded JSON>"); the whole text as query id
// when it has no such form.
struct GraphQlCall {
    std::string queryId;
    std::string variables;
};

inline GraphQlCall graphQlCall(const std::string& target) {
    const std::string marker = "&variables=";
    const std::size_t query = target.find('?');
    const std::size_t at = target.find(marker);
    if (query == std::string::npos || at == std::string::npos || at < query) return {target, ""};
    return {target.substr(query + 1, at - query - 1),
            formDecode(target.substr(at + marker.size()))};
}

}  // namespace corvane_test
