# Homebrew formula, kept in this repository so that it is its own tap:
#   brew tap velk-mcp/velk-mcp https://github.com/velk-mcp/velk-mcp
#   brew install velk-mcp
# The release workflow (.github/workflows/release.yml) sets url and sha256
# for each version it publishes; until the first is published, sha256 is
# that of an empty file and only `brew install --HEAD velk-mcp` works.
class VelkMcp < Formula
  desc "Answers questions about recorded computer use: MCP server and command-line"
  homepage "https://github.com/velk-mcp/velk-mcp"
  url "https://github.com/velk-mcp/velk-mcp/releases/download/v1.1.0/velk-mcp-1.1.0.tar.gz"
  sha256 "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
  license "MIT"
  head "https://github.com/velk-mcp/velk-mcp.git", branch: "main"

  depends_on "cmake" => :build
  depends_on "nlohmann-json" => :build
  # Bundles the dashboard page that the program embeds; not needed to run it.
  depends_on "node" => :build
  depends_on "icu4c"
  depends_on "sqlite"

  def install
    # Both are keg-only on macOS (the system has a private ICU and an older
    # SQLite without extension loading): name them, or CMake finds the
    # system's.
    args = %W[
      -DVELK_BUILD_TESTS=OFF
      -DICU_ROOT=#{Formula["icu4c"].opt_prefix}
      -DSQLite3_ROOT=#{Formula["sqlite"].opt_prefix}
    ]
    system "cmake", "-S", ".", "-B", "build", *args, *std_cmake_args
    system "cmake", "--build", "build"
    # The program, its manual page and the bash, zsh and fish completions,
    # each where Homebrew links them from.
    system "cmake", "--install", "build"
    # Homebrew's folder for bash completions, read by both of its
    # bash-completion formulae.
    bash_completion.install share/"bash-completion/completions/velk-mcp"
  end

  def caveats
    <<~EOS
      To connect a desktop assistant, register the server with it:
        velk-mcp install --client claude-desktop
      (or --client claude-code, cursor, vscode, windsurf, codex), then quit
      and reopen the assistant. The data folder is found by itself; set
      another with --data-dir.
    EOS
  end

  test do
    data = testpath/"data"
    data.mkpath
    today = Time.now.strftime("%Y-%m-%d")
    sql = <<~SQL
      CREATE TABLE usage (id INTEGER PRIMARY KEY AUTOINCREMENT, app_name TEXT, duration_seconds REAL,
        start_time TEXT, stream_type TEXT, source_timestamp REAL, device_id TEXT, metadata_hash TEXT);
      INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, source_timestamp, device_id, metadata_hash)
        VALUES ('Editor', 3600, '#{today}T09:00:00', 'app_usage', 0, 'D1', 'a'),
               ('Browser', 1200, '#{today}T10:30:00', 'app_usage', 0, 'D1', 'b'),
               ('Editor', 600, '#{today}T11:00:00', 'app_usage', 0, 'D1', 'c');
    SQL
    pipe_output("#{Formula["sqlite"].opt_bin}/sqlite3 #{data}/dazizezere.db", sql, 0)
    ENV["VELK_DATA_DIR"] = data.to_s

    top = JSON.parse(shell_output("#{bin}/velk-mcp top-apps --since all --format json"))
    apps = top.fetch("apps")
    assert_equal %w[Editor Browser], apps.map { |a| a["app_name"] }
    assert_in_delta 4200, apps.first["total_seconds"], 0.5

    initialize = {
      jsonrpc: "2.0", id: 1, method: "initialize",
      params: { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "brew-test", version: "1" } }
    }
    answer = JSON.parse(pipe_output("#{bin}/velk-mcp mcp", "#{JSON.generate(initialize)}\n", 0).lines.first)
    assert_equal 1, answer["id"]
    assert_equal "2025-06-18", answer.dig("result", "protocolVersion")
    assert_equal "velk", answer.dig("result", "serverInfo", "name")
    assert_match(/\A\d+\.\d+\.\d+\z/, answer.dig("result", "serverInfo", "version"))
    assert answer.dig("result", "capabilities", "tools")

    assert_path_exists man1/"velk-mcp.1"
    assert_path_exists bash_completion/"velk-mcp"
    assert_path_exists zsh_completion/"_velk-mcp"
    assert_path_exists fish_completion/"velk-mcp.fish"
  end
end
