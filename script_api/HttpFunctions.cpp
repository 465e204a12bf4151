// Binding group "Http": requests on the default thread pool's worker through the HTTP client, their
// answers reaching the scripts by a named callback (the Async rows, a deferred call) or as the result
// of a waiting row (the AndWait rows, the thread sleeping on a handler); the "Signed" names do what
// the plain ones do. HttpParseJson and HttpToJson convert between script values and JSON.
//
// Safety: header pairs given by a script are sent only when the key is a non-empty string and
// neither holds CR, LF or NUL (others are skipped); a 4th argument that is not a table gives the
// default lines. Without a running script thread a waiting row answers nil and requests nothing.
#include "core/ConsoleGuards.h"
#include "core/FastTempAllocator.h"
#include "core/String.h"
#include "net/HttpClient.h"
#include "net/HttpScriptRequest.h"
#include "net/LuaJson.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptSleepHandler.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <memory>

namespace {

// The waiting rows' handler: the request runs on the worker; the thread resumes with its response.
class HttpGetSleepHandler final : public ScriptSleepHandlerThreaded {
public:
    void Run() override { mRequest.Perform(); }
    int32_t PushResults(lua_State* L) override {
        lua_pushlstring(L, mRequest.mResponse.data(), mRequest.mResponse.size());
        return 1;
    }
    HttpScriptRequest mRequest;
};

bool IsSafeHeaderText(const String& text) {
    return text.find('\0') == String::npos && text.find_first_of("\r\n") == String::npos;
}

// "key: value" for each string key of the table, in traversal order; values that are neither strings
// nor numbers read as "".
std::unique_ptr<HttpHeaderList> HeaderLines(lua_State* L, int32_t index) {
    auto lines = std::make_unique<HttpHeaderList>();
    if (!lua_checkstack(L, 3))
        return lines;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            size_t keyLength = 0;
            const char* key = lua_tolstring(L, -2, &keyLength);
            String value;
            if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
                // A copy converts, so the key lua_next walks stays as it is.
                lua_pushvalue(L, -1);
                size_t valueLength = 0;
                const char* text = lua_tolstring(L, -1, &valueLength);
                value.assign(text, valueLength);
                lua_pop(L, 1);
            }
            const String name(key, keyLength);
            if (!name.empty() && IsSafeHeaderText(name) && IsSafeHeaderText(value))
                lines->push_back(name + ": " + value);
        }
        lua_pop(L, 1);
    }
    return lines;
}

// HttpGetAsync(url [, callback [, time]]) / HttpPostAsync(url [, callback [, time [, body]]]).
int Async(lua_State* L, int32_t method) {
    const int32_t count = lua_gettop(L);
    lua_checkstack(L, 2);
    auto* request = new HttpScriptRequest();
    request->mUrl = LuaStringArg(L, 1, count);
    request->mMethod = method;
    request->mCallback = LuaStringArg(L, 2, count);
    if (method == HttpClient::kMethodPost)
        request->mBody = LuaStringArg(L, 4, count);
    lua_settop(L, 0);
    HttpCaptureRequestFacts();
    PostHttpRequest(request);
    return 0;
}

// HttpGetAndWait(url [, time]) / HttpPostAndWait(url [, body [, time [, headers]]]) -> the response.
int AndWait(lua_State* L, int32_t method) {
    const int32_t count = lua_gettop(L);
    lua_checkstack(L, 2);
    auto handler = std::make_unique<HttpGetSleepHandler>();
    HttpScriptRequest& request = handler->mRequest;
    request.mUrl = LuaStringArg(L, 1, count);
    request.mMethod = method;
    if (method == HttpClient::kMethodPost) {
        request.mBody = LuaStringArg(L, 2, count);
        if (count >= 4 && lua_type(L, 4) == LUA_TTABLE)
            request.mpHeaders = HeaderLines(L, 4);
    }
    lua_settop(L, 0);
    ScriptObject* thread = LuaGetRunningThread(L);
    if (!FastTempAllocator::HasBuffer() || !thread) {
        lua_pushnil(L);
        return 1;
    }
    HttpCaptureRequestFacts();
    handler->Start();
    LuaReportNoSleep(thread, method == HttpClient::kMethodPost ? "HttpPostAndWait" : "HttpGetAndWait");
    thread->SleepOnHandler(handler.release());
    return LuaYieldToSleep(L);
}

int HttpGetLastError(lua_State* L) {
    lua_checkstack(L, 2);
    lua_settop(L, 0);
    const String text = ::HttpGetLastError();
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// The signed names do what the plain ones do.
int HttpGetAsync(lua_State* L) { return Async(L, HttpClient::kMethodGet); }
int HttpSignedGetAsync(lua_State* L) { return Async(L, HttpClient::kMethodGet); }
int HttpPostAsync(lua_State* L) { return Async(L, HttpClient::kMethodPost); }
int HttpSignedPostAsync(lua_State* L) { return Async(L, HttpClient::kMethodPost); }
int HttpGetAndWait(lua_State* L) { return AndWait(L, HttpClient::kMethodGet); }
int HttpSignedGetAndWait(lua_State* L) { return AndWait(L, HttpClient::kMethodGet); }
int HttpPostAndWait(lua_State* L) { return AndWait(L, HttpClient::kMethodPost); }
int HttpSignedPostAndWait(lua_State* L) { return AndWait(L, HttpClient::kMethodPost); }

// HttpParseJson(text) -> the value, or nil and a console line.
int HttpParseJson(lua_State* L) {
    const int32_t count = lua_gettop(L);
    lua_checkstack(L, 2);
    const String text = LuaStringArg(L, 1, count);
    lua_settop(L, 0);
    LuaJsonReader reader(L);
    if (!text.empty() && reader.Parse(text) && lua_gettop(L) == 1)
        return 1;
    lua_settop(L, 0);
    ConsoleReport(kConsoleLevelError, nullptr, "HttpParseJson: %s",
                  text.empty() ? "no text" : reader.GetErrorText().c_str());
    lua_pushnil(L);
    return 1;
}

// HttpToJson(value) -> its JSON text.
int HttpToJson(lua_State* L) {
    lua_checkstack(L, 2);
    LuaJsonWriter writer;
    const String json = writer.ToJson(L, 1);
    lua_settop(L, 0);
    lua_pushlstring(L, json.data(), json.size());
    return 1;
}

} // namespace

namespace http_rows {

constexpr ScriptBindingRow kRows[] = {
    {"HttpGetLastError", &HttpGetLastError},
    {"HttpSignedGetAsync", &HttpSignedGetAsync},
    {"HttpGetAsync", &HttpGetAsync},
    {"HttpPostAsync", &HttpPostAsync},
    {"HttpSignedPostAsync", &HttpSignedPostAsync},
    {"HttpGetAndWait", &HttpGetAndWait},
    {"HttpSignedGetAndWait", &HttpSignedGetAndWait},
    {"HttpPostAndWait", &HttpPostAndWait},
    {"HttpSignedPostAndWait", &HttpSignedPostAndWait},
    {"HttpParseJson", &HttpParseJson},
    {"HttpToJson", &HttpToJson},
};

} // namespace http_rows

void RegisterHttpFunctions() { RegisterScriptBindingTable<http_rows::kRows>(eScriptGroupHttp); }
