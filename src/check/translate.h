#pragma once

// gettext: English in the code, the catalogue's text under a locale that has one.
#include <libintl.h>

#define _(text) ::gettext(text)
// Marks a text for the catalogue where it is translated later.
#define N_(text) text
