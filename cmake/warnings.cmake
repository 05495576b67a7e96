# Warnings for this project's own targets only; GoogleTest's sources (cross build) keep theirs.
function(qelvor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QELVOR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
