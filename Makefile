# The two everyday commands: `make run` plays the built-in show in a window, `make test` runs every
# test. Both first install whatever Debian packages are missing, then configure and build.
# `make install PREFIX=DIR` installs both programs (default /usr/local), `make uninstall PREFIX=DIR`
# removes them again; `make package` makes a Debian package. Install and package build the page
# first, so that the kit they install carries it. The project's own builds treat warnings as
# errors; the plain build is Release, so that the optimiser's warnings show where they are made.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
FUZZ_DIR ?= build-fuzz
WEB_DIR ?= build-web
FUZZ_SECONDS ?= 600
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all deps configure build run page web test test-plain test-sanitize test-fuzz test-package \
	fuzz bench bench-web install uninstall package clean

all: build

deps:
	@scripts/install-deps

# Configured again when this file changes, so that a build folder made before takes new settings.
$(BUILD_DIR)/build.ninja: Makefile | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DRETRACE_WERROR=ON

configure: $(BUILD_DIR)/build.ninja

build: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# make run ARGS="--adapter ega --scale 2"
run: build
	$(BUILD_DIR)/retrace $(ARGS)

# The page: $(WEB_DIR)/site, built with emscripten from the same sources, with the built-in show
# that the native build makes. Then the native build again, so that retrace-kit embeds the page
# (for `retrace-kit web`) and the page's tests join ctest. `make web` adds what the browser tests
# need: puppeteer-core from npm into $(WEB_DIR)/npm; the browser is Debian's chromium.
$(WEB_DIR)/build.ninja: | deps
	emcmake cmake -S . -B $(WEB_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DRETRACE_SHOW_DIR=$(abspath $(BUILD_DIR))/show

$(WEB_DIR)/npm/node_modules/.package-lock.json: tests/web/package.json tests/web/package-lock.json | deps
	mkdir -p $(WEB_DIR)/npm
	cp tests/web/package.json tests/web/package-lock.json $(WEB_DIR)/npm/
	cd $(WEB_DIR)/npm && npm ci --no-audit --no-fund --loglevel=error

# The studio bundles a ZIP library from the npm packages, so they come before the site.
page: build $(WEB_DIR)/build.ninja $(WEB_DIR)/npm/node_modules/.package-lock.json
	cmake --build $(WEB_DIR) -j $(JOBS)
	cmake -S . -B $(BUILD_DIR) -DRETRACE_WEB_SITE=$(abspath $(WEB_DIR))/site
	cmake --build $(BUILD_DIR) -j $(JOBS)

web: page $(WEB_DIR)/npm/node_modules/.package-lock.json

install: page
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# Removes from PREFIX the files `make install` puts there (found by installing into a throwaway
# folder), and the documentation folder of its own; nothing else.
uninstall:
	@[ -f $(BUILD_DIR)/cmake_install.cmake ] || { echo "uninstall: no build in $(BUILD_DIR)" >&2; exit 1; }
	@staging=$$(mktemp -d) && trap 'rm -rf "$$staging"' EXIT && \
	  DESTDIR=$$staging cmake --install $(BUILD_DIR) --prefix $(abspath $(PREFIX)) >/dev/null && \
	  (cd $$staging && find . ! -type d) | sed 's|^\.||' | while read -r f; do \
	    if [ -e "$$f" ] || [ -L "$$f" ]; then rm -f "$$f" && echo "removed $$f"; fi; done
	@rmdir --ignore-fail-on-non-empty $(abspath $(PREFIX))/share/doc/retrace 2>/dev/null || true

package: page
	cd $(BUILD_DIR) && cpack -G DEB

# Every test twice: in the normal build, and in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer.
# And each fuzz target for a few seconds from its seeds.
test: test-fuzz test-sanitize test-plain test-package

test-plain: web
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

$(SANITIZE_DIR)/build.ninja: Makefile | deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRETRACE_SANITIZE=ON \
	  -DRETRACE_WERROR=ON

test-sanitize: deps web $(SANITIZE_DIR)/build.ninja
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

$(FUZZ_DIR)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DRETRACE_FUZZ=ON -DRETRACE_WERROR=OFF

# The Debian package: its contents, lintian's verdict, and its programs run from a throwaway
# root; nothing is installed on the machine.
test-package: package $(WEB_DIR)/npm/node_modules/.package-lock.json
	RETRACE_NODE_MODULES=$(abspath $(WEB_DIR))/npm/node_modules scripts/check-package $(BUILD_DIR)

test-fuzz: deps $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	ctest --test-dir $(FUZZ_DIR) --output-on-failure -j $(JOBS)

# Every fuzz target at once, one core each, for FUZZ_SECONDS (make fuzz FUZZ_SECONDS=3600), each
# with its dictionary and options as the build wrote them (targets.txt, TARGET.options).
# New inputs collect in $(FUZZ_DIR)/fuzz/corpus/TARGET; crashes are saved as crash-* files.
fuzz: deps $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	cd $(FUZZ_DIR)/fuzz && for t in $$(tr ';' ' ' < targets.txt); do \
	  ./$${t}_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
	    $$(cat $$t.options) corpus/$$t seeds/$$t > fuzz-$$t.log 2>&1 & \
	done; wait; grep -H -E 'stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb|ERROR' fuzz-*.log

bench: build
	$(BUILD_DIR)/bench/retrace_bench

# The page's figures: wasm against native speed, the page's main-thread share, the files' sizes.
bench-web: web
	RETRACE_SITE=$(abspath $(WEB_DIR))/site RETRACE_PLAYER=$(abspath $(BUILD_DIR))/retrace \
	  RETRACE_NODE_MODULES=$(abspath $(WEB_DIR))/npm/node_modules node bench/web/web_bench.mjs

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR) $(WEB_DIR)
