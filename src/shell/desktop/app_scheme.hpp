#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace kestrova::shell {

// Serves the embedded page under kestrova://app/ with its content security policy.
void register_app_scheme(WebKitWebContext* context);

}  // namespace kestrova::shell
