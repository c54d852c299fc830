// The resource numbers shared by fennowick.rc.in and the frontend.
#pragma once

#define FENNOWICK_ICON_ID 1
