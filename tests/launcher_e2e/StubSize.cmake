# cmake -DSTUB=launcher.exe -DLIMIT=bytes -P StubSize.cmake
# Fails when the launcher stub, which every book carries, outgrows its limit.
file(SIZE ${STUB} size)
message(STATUS "launcher stub: ${size} bytes (limit ${LIMIT})")
if(size GREATER LIMIT)
  message(FATAL_ERROR "the launcher stub is ${size} bytes, over the limit of ${LIMIT}")
endif()
