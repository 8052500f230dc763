# The two commands: `make run` builds the door and the sample-board tool (and
# nothing else) and starts the door on a fresh sample board in this terminal;
# `make test` installs and builds the rest and runs every test (plain and
# sanitizer builds, and the fuzz targets over their seed corpora). `make fuzz`
# fuzzes each target for FUZZ_SECONDS, all at once.
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
JOBS := $(shell nproc 2>/dev/null || echo 2)
SAMPLE := $(BUILD)/sample-board

PREFIX ?= /usr/local
# Warnings stop the sanitizer and fuzz builds, which only tests use; they stop
# the plain build, which `make run` and `make install` share, only when asked
# (`make test WERROR=ON`, as CI does), so a newer compiler's new warning never
# stops a sysop's install.
WERROR ?= OFF

# What the door needs and nothing more: the two programs and, for installing
# and packaging, the compressed man pages and changelog.
DOOR_TARGETS := --target rankscope --target make-sample-board
INSTALL_TARGETS := $(DOOR_TARGETS) --target rankscope-install-files --target rankscope_door --target rankscope_door_static

.PHONY: all build door deps test test-plain test-asan test-fuzz fuzz-build fuzz run bench install deb clean

all: build

deps:
	@sh .ci/deps all

# Everything: the door, the tests and the benchmarks.
build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRANKSCOPE_TESTS=ON -DRANKSCOPE_BENCH=ON -DRANKSCOPE_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The door alone. A first configure leaves the tests and benchmarks out; a
# tree that `make test` configured keeps them, and only the door is built.
door:
	@sh .ci/deps door
	@test -f $(BUILD)/CMakeCache.txt || \
		cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRANKSCOPE_TESTS=OFF -DRANKSCOPE_BENCH=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) $(DOOR_TARGETS)

test: test-plain test-asan test-fuzz

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DRANKSCOPE_SANITIZE=ON -DRANKSCOPE_BENCH=OFF -DRANKSCOPE_WERROR=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

fuzz-build: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRANKSCOPE_FUZZ=ON -DRANKSCOPE_TESTS=OFF -DRANKSCOPE_BENCH=OFF -DRANKSCOPE_WERROR=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

test-fuzz: fuzz-build
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS)

fuzz: fuzz-build
	@sh tests/fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# A fresh sample board each time (a lock-out written back does not stick),
# and the door's errorlevel said as its answer, not as a failed make.
run: door
	@sh tools/run_sample_board.sh $(BUILD)

# `make install PREFIX=/opt/rankscope` (DESTDIR is honoured too).
install: door
	@cmake --build $(BUILD) -j $(JOBS) $(INSTALL_TARGETS)
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# A Debian package of the installed tree, in build/.
deb: door
	@sh .ci/deps deb
	@cmake --build $(BUILD) -j $(JOBS) $(INSTALL_TARGETS)
	cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/rankscope_*.deb $(BUILD)/librankscope-door*.deb

# The million-user rows of bench_reader_limits write some 2 GB in /tmp and
# take minutes: only with BIG=1.
bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; \
	  case $$b in *bench_reader_limits) if [ -n "$(BIG)" ]; then $$b; else $$b --small; fi ;; *) $$b ;; esac; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
