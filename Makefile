# make run [GAME=path]  installs what is missing, builds and runs the emulator
#                       (the desktop application; without a display, or
#                       without the desktop application, the headless host)
# make test             installs what is missing, builds and runs every test
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
CTEST_ARGS ?=

# The test target filters ctest's output through a pipe; its status must
# survive the pipe.
SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c

.PHONY: deps configure build run test clean

# The game's path as one quoted shell word, taken as given (spaces,
# parentheses, quotes, $ and UTF-8 pass unchanged); no word at all without
# a game. The recipe turns a leading ~/ into the home folder, as the shell
# did for an unquoted path.
GAME_ARG = $(if $(value GAME),'$(subst ','\'',$(value GAME))')

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Builds only the program it runs, not the tests.
run: configure
	@set -- $(GAME_ARG); case "$$1" in "~/"*) set -- "$$HOME/$${1#"~/"}";; esac; \
	if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	    echo "No display found (DISPLAY and WAYLAND_DISPLAY are not set): running the headless host."; \
	    cmake --build $(BUILD) -j $(JOBS) --target vesk-headless && $(BUILD)/tools/vesk-headless "$$@"; \
	elif grep -q '^VESK_BUILD_SHELL:BOOL=ON' $(BUILD)/CMakeCache.txt; then \
	    cmake --build $(BUILD) -j $(JOBS) --target vesk && $(BUILD)/shell/vesk "$$@"; \
	else \
	    cmake --build $(BUILD) -j $(JOBS) --target vesk-headless && $(BUILD)/tools/vesk-headless "$$@"; \
	fi

# One line per failed or skipped test (a failure's output follows it in
# full), a count every 250 tests, then ctest's summary.
test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS) | awk ' \
	    /^ *Start +[0-9]+: / { next } \
	    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* Passed / { \
	        split($$1, n, "/"); if (n[1] % 250 == 0) printf "%d of %d tests done\n", n[1], n[2]; next } \
	    { print }'

clean:
	rm -rf $(BUILD)
