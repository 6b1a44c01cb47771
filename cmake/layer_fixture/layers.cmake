set(CG_ALLOWED_util "")
set(CG_ALLOWED_app "util")
set(CG_ALLOWED_tests_util "util;support")
set(CG_ALLOWED_support "util")
