// The fixed texts of the module's failures, in one table: the messages that
// reach JavaScript as an error's `message` (or as pieces of one), the names
// of the abort error, and the reports of faults. Tests compare against these.
#pragma once

#include <string_view>

namespace bcrypt_native::frame::texts {

// Fetching and converting arguments.
inline constexpr std::string_view kFetchArgumentsFailed = "Failed to initialize napi function call.";
// The opening backtick belongs to this text, while none_of_these_types supplies the separators and
// the tail. With String tried first the message reads "Value is none of these types `String`,
// `Uint8Array`, ", trailing comma and space included.
inline constexpr std::string_view kNoneOfTheseTypes = "Value is none of these types `";
// Both type names are passed in the order the conversions try them, so convert_bytes_first puts
// Uint8Array in front. type_name has its own "String" literal, which a change here does not reach.
inline constexpr std::string_view kStringTypeName = "String";
inline constexpr std::string_view kByteArrayTypeName = "Uint8Array";
// convert_uint32 puts the value's type name between this and kIntoUint32, and the spaces at the
// joints are part of the two texts: "Failed to convert napi value Undefined into unsigned 32-bit
// integer".
inline constexpr std::string_view kNumberConversionFailed = "Failed to convert napi value ";
inline constexpr std::string_view kIntoUint32 = " into unsigned 32-bit integer";
// Chosen when the fetch failed at its length step; a failure at another step takes
// kStringCopyFailed. Both open a backtick that kIntoString closes, as in "Failed to convert
// JavaScript value `Undefined` into string".
inline constexpr std::string_view kStringConversionFailed = "Failed to convert JavaScript value `";
inline constexpr std::string_view kStringCopyFailed = "Failed to convert napi `";
inline constexpr std::string_view kIntoString = "` into string";
// Reports that napi_typeof itself failed in is_absent; an undefined or null value is a normal
// result there, not an error.
inline constexpr std::string_view kOptionalProbeFailed =
    "Failed to convert napi value into optional value";
inline constexpr std::string_view kStringResultFailed =
    "Failed to convert string result into JavaScript string";
inline constexpr std::string_view kBooleanResultFailed =
    "Failed to convert boolean into JavaScript value";

// Rendering a value for a message.
inline constexpr std::string_view kGetGlobalFailed = "Get global object from Env failed";
// Shared by the lookups of JSON and of its stringify, so the message does not tell which one
// failed. A failure while rendering replaces the string conversion message that the rendering was
// meant for.
inline constexpr std::string_view kGetPropertyFailed = "get_named_property_unchecked error";
inline constexpr std::string_view kGetUndefinedFailed = "Get undefined value failed";
// Used when the JSON.stringify call fails with no exception pending; a pending one is captured and
// returned instead.
inline constexpr std::string_view kCallFunctionFailed = "Call Function failed";
inline constexpr std::string_view kGetFunctionNameFailed = "Get function name failed";

// Capturing a thrown value, and letting go of it.
inline constexpr std::string_view kGetCauseFailed = "get_named_property error";
// When the reference cannot be created, capture returns this text with the failing status, and
// neither the thrown value's own text nor its cause is read.
inline constexpr std::string_view kCreateErrorReferenceFailed = "Create Error reference failed";
// These four are plain C strings, so a user gets a null-terminated pointer without a stored
// length, unlike the string_view entries.
inline constexpr const char* kUnrefErrorReference = "unref error reference";
inline constexpr const char* kDeleteErrorReference = "delete error reference";
inline constexpr const char* kCheckExceptionFailed = "Check exception status failed";
inline constexpr const char* kClearExceptionFailed = "Get and clear last exception failed";

// The task runner.
inline constexpr std::string_view kRunGetUndefinedFailed = "Get undefined failed in ";
// Ends in a space so that a name can follow directly; with kRunName it reads "Create promise
// failed in run_task".
inline constexpr std::string_view kRunCreatePromiseFailed = "Create promise failed in ";
inline constexpr std::string_view kRunCreateWorkFailed = "Create async work failed in ";
inline constexpr std::string_view kRunQueueWorkFailed = "Queue async work failed in ";
inline constexpr std::string_view kRunName = "run_task";
inline constexpr std::string_view kRejectAbortFailed = "Reject AbortError failed";
inline constexpr std::string_view kResolveFailed = "Resolve promise failed";
inline constexpr std::string_view kRejectFailed = "Reject promise failed";
inline constexpr std::string_view kDeleteWorkFailed = "Delete async work failed";
inline constexpr std::string_view kAbortErrorName = "AbortError";
inline constexpr std::string_view kAbortErrorCode = "Cancelled";
inline constexpr std::string_view kUnrefBytesFailed =
    "Failed to unref ArrayBuffer reference while releasing the task payload";
inline constexpr std::string_view kDeleteBytesFailed =
    "Failed to delete ArrayBuffer reference while releasing the task payload";

// Abort signals.
inline constexpr std::string_view kWrapSignalFailed = "Wrap AbortSignal failed";
inline constexpr std::string_view kOnabortCallbackInfoFailed =
    "Get callback info in AbortController abort callback failed";
inline constexpr std::string_view kUnwrapSignalFailed = "Unwrap async_task from AbortSignal failed";
inline constexpr std::string_view kOnabortUndefinedFailed =
    "Get undefined value in AbortController abort callback failed";

// Registration.
inline constexpr std::string_view kRegisterFunctionFailed = "Failed to register function `";
// Leaves a backtick open after which a name and then kNameClose complete the message.
inline constexpr std::string_view kRegisterExportFailed = "Failed to register export `";
inline constexpr std::string_view kRegisterClassFailed = "Failed to register class `";
inline constexpr std::string_view kNameClose = "`";
inline constexpr std::string_view kDefaultCostFailed =
    "Failed to convert unsigned 32-bit value into JavaScript number";
inline constexpr const char* kTaskClassConstructed =
    "Class contains no `constructor`, can not new it!";

// Arguments the password core refuses.
inline constexpr std::string_view kInvalidVersion = " is not a valid version";

}  // namespace bcrypt_native::frame::texts
