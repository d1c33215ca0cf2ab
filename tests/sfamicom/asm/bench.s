; The picture program with a busy main loop instead of waiting, for the
; benchmark (tools/bench-sfamicom.sh).
BUSY = 1
.include "picture.s"
