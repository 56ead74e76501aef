# The two commands a newcomer needs: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: setup configure program build bench run test install package release clean

setup:
	@bash tools/setup.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja

# The program and its tests.
program: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

bench: program
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target bench

build: bench

# The window when there is a display, else the page served on 127.0.0.1.
run: program
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then $(BUILD_DIR)/kestrova; else $(BUILD_DIR)/kestrova --serve; fi

# One test more than jobs: many tests wait on a browser, a server or a
# child, and a core left idle meanwhile lengthens the whole run.
test: program
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $$(( $(JOBS) + 1 ))

# Lays out the program under <PREFIX> (packaging/install.cmake).
install: program
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX) --strip

# The Debian package, in $(BUILD_DIR)/package.
package: program
	@cpack --config $(BUILD_DIR)/CPackConfig.cmake

# The signed update for the build's update source, in $(BUILD_DIR)/release;
# the minisign key comes from the environment (README, "Releases"). Its checks
# (key, notes, version) run before the program is built, so that a refused
# release is told in seconds, and again once it is built.
release: configure
	@cmake --build $(BUILD_DIR) --target release-checks
	@$(MAKE) --no-print-directory program
	@cmake --build $(BUILD_DIR) --target release

clean:
	@rm -rf $(BUILD_DIR)
