#pragma once

// The JSON libraries as the host sets them up: one writer type for every JSON text it writes, and
// one parser per thread for every text it reads with the fast reader.

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

namespace wivo {

// Compact JSON; a text that is not valid UTF-8 makes the writer's call return false, so nothing
// invalid ever reaches the core or the page.
using JsonWriter =
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                      rapidjson::CrtAllocator, rapidjson::kWriteValidateEncodingFlag>;

// This thread's parser. It keeps its buffers between texts, so a run of messages costs no
// allocation after the first; a document read with it is valid until the thread's next parse.
simdjson::dom::parser& jsonParser();

}  // namespace wivo
