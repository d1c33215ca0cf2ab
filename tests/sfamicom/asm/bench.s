; The picture program with a busy main loop instead of waiting, for the
; benchmark (the sfamicom-bench row of tools/bench-peer.sh).
BUSY = 1
.include "picture.s"
