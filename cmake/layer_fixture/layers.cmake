set(CG_ALLOWED_util "")
set(CG_ALLOWED_app "util")
