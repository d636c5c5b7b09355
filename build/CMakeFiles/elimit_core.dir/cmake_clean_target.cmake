file(REMOVE_RECURSE
  "libelimit_core.a"
)
