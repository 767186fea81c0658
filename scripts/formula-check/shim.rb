# Runs a Homebrew formula's install steps and its test block without
# Homebrew: just enough of the formula language (the parts our formula uses)
# for a Linux machine to check that those steps build, install and pass.
# Dependencies are this machine's packages, found under /usr.
#   ruby shim.rb FORMULA SOURCE_DIR PREFIX
require "fileutils"
require "json"
require "open3"
require "pathname"
require "shellwords"
require "tmpdir"

formula_file, SOURCE_DIR, PREFIX = ARGV
abort "usage: ruby shim.rb FORMULA SOURCE_DIR PREFIX" unless formula_file && SOURCE_DIR && PREFIX

class Pathname
  # Homebrew's: moves the files into this folder.
  def install(*sources)
    mkpath
    sources.flatten.each do |s|
      raise "install: #{s} does not exist" unless File.exist?(s)

      FileUtils.mv(s, self / File.basename(s))
    end
  end
end

class Dependency
  def initialize(name)
    @name = name
  end

  def opt_prefix = Pathname("/usr")
  def opt_bin = opt_prefix / "bin"
end

class Formula
  class AssertionFailed < StandardError; end

  class << self
    attr_reader :dependencies, :test_block, :stable_url

    def inherited(subclass)
      super
      @last = subclass
    end

    def last = @last

    def desc(text) = (@desc = text)
    def homepage(url) = (@homepage = url)
    def license(name) = (@license = name)
    def sha256(hex)
      raise "sha256 must be 64 hexadecimal digits" unless hex.match?(/\A\h{64}\z/)
    end

    def url(address, **_options)
      @stable_url = address
    end

    def head(address, **_options) = (@head = address)

    def depends_on(spec)
      (@dependencies ||= []) << spec
    end

    def test(&block)
      @test_block = block
    end

    def [](name) = Dependency.new(name)
  end

  def prefix = Pathname(PREFIX)
  def bin = prefix / "bin"
  def share = prefix / "share"
  def man1 = share / "man/man1"
  def bash_completion = prefix / "etc/bash_completion.d"
  def zsh_completion = share / "zsh/site-functions"
  def fish_completion = share / "fish/vendor_completions.d"
  def testpath = (@testpath ||= Pathname(Dir.mktmpdir("formula-test")))

  def version
    self.class.stable_url[%r{/v?(\d+(?:\.\d+)+)/}, 1]
  end

  # As Homebrew passes them (Library/Homebrew/formula.rb).
  def std_cmake_args
    %W[
      -DCMAKE_INSTALL_PREFIX=#{prefix}
      -DCMAKE_INSTALL_LIBDIR=lib
      -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_FIND_FRAMEWORK=LAST
      -DCMAKE_VERBOSE_MAKEFILE=ON
      -Wno-dev
      -DBUILD_TESTING=OFF
    ]
  end

  def system(*command)
    puts "==> #{command.shelljoin}"
    Kernel.system(*command) || raise("failed: #{command.shelljoin}")
  end

  def shell_output(command, status = 0)
    out, st = Open3.capture2(command)
    raise "#{command}: exit #{st.exitstatus}, expected #{status}" if status && st.exitstatus != status

    out
  end

  def pipe_output(command, input = nil, status = nil)
    out, st = Open3.capture2(command, stdin_data: input.to_s)
    raise "#{command}: exit #{st.exitstatus}, expected #{status}" if status && st.exitstatus != status

    out
  end

  def assert(value, message = "expected a true value")
    raise AssertionFailed, message unless value
  end

  def assert_equal(expected, actual)
    assert expected == actual, "expected #{expected.inspect}, got #{actual.inspect}"
  end

  def assert_in_delta(expected, actual, delta)
    assert actual.is_a?(Numeric) && (expected - actual).abs <= delta, "expected #{expected} ± #{delta}, got #{actual.inspect}"
  end

  def assert_match(pattern, text)
    assert pattern.match?(text), "expected #{text.inspect} to match #{pattern.inspect}"
  end

  def assert_path_exists(path)
    assert File.exist?(path), "expected #{path} to exist"
  end

  def run_test
    Dir.chdir(testpath) { instance_eval(&self.class.test_block) }
  ensure
    FileUtils.rm_rf(testpath)
  end
end

load formula_file
formula = Formula.last.new
deps = Formula.last.dependencies.map { |d| d.is_a?(Hash) ? d.keys.first : d }
puts "==> #{Formula.last.name} #{formula.version} (depends on #{deps.join(", ")})"
Dir.chdir(SOURCE_DIR) { formula.install }
puts "==> test do"
formula.run_test
puts "==> caveats"
puts formula.caveats
