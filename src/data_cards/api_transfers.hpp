#pragma once

#include <curl/curl.h>

#include <functional>

// The API card calls in flight, all driven by one thread through libcurl's
// multi interface: a call that waits on a silent server holds no thread, so a
// call to a live one answers at once however many wait. Thread-safe.
namespace kestrova::data_cards {

// Called once with the transfer's result, on the driving thread (or on the
// caller's, for a transfer refused at once); the handle is out of the driver
// by then and the callback's owner may free it.
using TransferDone = std::function<void(CURLcode)>;

// Starts the set-up easy handle. After api_transfers_stop the transfer is
// refused at once with CURLE_ABORTED_BY_CALLBACK.
void api_transfer_start(CURL* handle, TransferDone done);

// Ends every transfer in flight with CURLE_ABORTED_BY_CALLBACK and returns when
// their callbacks have run: at exit, while their answers can still go out.
void api_transfers_stop();

}  // namespace kestrova::data_cards
