<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>cli</name>
    <message>
        <source>用法: tolvane-cli [--from ADDR]... [--trace FILE] [--lang en|zh] COMMAND [ARGS]
</source>
        <translation>Usage: tolvane-cli [--from ADDR]... [--trace FILE] [--lang en|zh] COMMAND [ARGS]
</translation>
    </message>
    <message>
        <source>  N: 块尺寸 64/128/256/512/1024（默认 512）；--fast: 应答一到即发下一块；
  --timeout S: S 秒没有进展则退出（默认 10）；--verbose: 显示串口的打开和关闭
  --from ADDR  从这些本机IPv4地址搜索（可重复），代替本机的地址列表
  --trace FILE 把收发的UDP数据报记录到 FILE（pcap 格式，Wireshark 可打开），
               串口帧记录到 FILE.serial.txt
  --help       显示帮助（COMMAND --help: 该命令的帮助）；--version: 显示版本
  --lang L     界面语言: en 英文, zh 中文（默认按 LANGUAGE、LC_ALL、LC_MESSAGES、LANG）
退出码: 0 完成, 1 其他错误, 2 输入有误, 3 已发送但无应答, 4 未搜索到模块
</source>
        <translation>  N: block size 64/128/256/512/1024 (default 512); --fast: send the next block as soon as
  the answer arrives; --timeout S: give up after S seconds without progress (default 10);
  --verbose: show the opening and closing of the serial port
  --from ADDR  search from these local IPv4 addresses (repeatable) instead of the list of
               this computer's addresses
  --trace FILE record the UDP datagrams sent and received in FILE (pcap format, opens in
               Wireshark), the serial frames in FILE.serial.txt
  --help       show help (COMMAND --help: that command's help); --version: show the version
  --lang L     language: en English, zh Chinese (default from LANGUAGE, LC_ALL,
               LC_MESSAGES, LANG)
Exit codes: 0 done, 1 other error, 2 invalid input, 3 sent but no answer, 4 module not found
</translation>
    </message>
    <message>
        <source>  search [--format text|csv|json]     搜索模块，每行: &lt;IP&gt; &lt;MAC&gt; V&lt;版本&gt; [标记]...
                                      标记: duplicate-ip duplicate-mac other-subnet
</source>
        <translation>  search [--format text|csv|json]     search for modules, one per line:
                                      &lt;IP&gt; &lt;MAC&gt; V&lt;version&gt; [flags]...
                                      flags: duplicate-ip duplicate-mac other-subnet
</translation>
    </message>
    <message>
        <source>  show IP                             显示模块参数，每行: 名称=值
</source>
        <translation>  show IP                             show the module's settings, one per line: NAME=VALUE
</translation>
    </message>
    <message>
        <source>  write IP [--params FILE] [--allow-defaults] [--set NAME=VALUE]... [--dry-run]
                                      写入参数（--allow-defaults: 参数文件缺少
                                      [Net]、[PORT1] 或 [PORT2] 节时，这些字段
                                      取默认值；--dry-run: 只列出会改变的字段
                                      “名称: 旧值 → 新值”，不发送）
</source>
        <translation>  write IP [--params FILE] [--allow-defaults] [--set NAME=VALUE]... [--dry-run]
                                      write settings (--allow-defaults: fields of a
                                      [Net], [PORT1] or [PORT2] section missing from
                                      the parameter file take their defaults;
                                      --dry-run: only list the fields that would
                                      change, "NAME: old → new", send nothing)
</translation>
    </message>
    <message>
        <source>  factory-reset IP [--yes]            恢复到出厂设置
</source>
        <translation>  factory-reset IP [--yes]            restore the factory settings
</translation>
    </message>
    <message>
        <source>  save-params IP FILE                 参数另存为文件
</source>
        <translation>  save-params IP FILE                 save the module's settings to a parameter file
</translation>
    </message>
    <message>
        <source>  table-upload IP PORT FILE [--renumber | --as-is] [--fast] [--timeout S]
                                      指令表上传到模块的端口 1 或 2
</source>
        <translation>  table-upload IP PORT FILE [--renumber | --as-is] [--fast] [--timeout S]
                                      upload a command table to port 1 or 2 of
                                      the module
</translation>
    </message>
    <message>
        <source>  table-download IP PORT FILE [--count N] [--fast] [--timeout S]
                                      从模块端口下载指令表，存入 FILE
</source>
        <translation>  table-download IP PORT FILE [--count N] [--fast] [--timeout S]
                                      download the command table of a port from
                                      the module into FILE
</translation>
    </message>
    <message>
        <source>  fleet PLAN.csv [--fast] [--jobs N] [--verify] [--report FILE] [--dry-run]
        [--allow-defaults] [--timeout S] [--map OLD_MAC=NEW_MAC]...
                                      按计划（CSV）并行设置多个模块：每行一个模块，
                                      列 mac|ip,params,set,table1,table2,reboot
                                      （--dry-run: 列出每个模块会改变的字段和指令
                                      表行数，不发送；--map: 旧MAC那一行写到
                                      新MAC的模块，如备件）
</source>
        <translation>  fleet PLAN.csv [--fast] [--jobs N] [--verify] [--report FILE] [--dry-run]
        [--allow-defaults] [--timeout S] [--map OLD_MAC=NEW_MAC]...
                                      set up many modules in parallel from a plan
                                      (CSV), one module per line, columns
                                      mac|ip,params,set,table1,table2,reboot
                                      (--dry-run: list the fields and command
                                      table rows each module would change, send
                                      nothing; --map: write the line of the old
                                      MAC to the module with the new MAC, such as
                                      a spare)
</translation>
    </message>
    <message>
        <source>  backup DIR [IP|MAC]... [--no-tables] [--fast] [--jobs N] [--report FILE]
         [--force] [--timeout S]
                                      备份模块（不指定则备份搜索到的全部）：
                                      DIR/&lt;MAC&gt;/ 下 settings.Par、table1.par、
                                      table2.par，和恢复用的 DIR/plan.csv
                                      （fleet DIR/plan.csv 即恢复；--force: 替换
                                      已有的同一 MAC 的备份）
</source>
        <translation>  backup DIR [IP|MAC]... [--no-tables] [--fast] [--jobs N] [--report FILE]
         [--force] [--timeout S]
                                      back up modules (all modules found when none
                                      is named): settings.Par, table1.par and
                                      table2.par under DIR/&lt;MAC&gt;/, and DIR/plan.csv
                                      to restore them (fleet DIR/plan.csv restores;
                                      --force: replace an existing backup of the
                                      same MAC)
</translation>
    </message>
    <message>
        <source>  diff IP FILE | diff FILE_A FILE_B   比较参数文件与模块的参数，或两个参数文件
                                      或指令表文件，每行 “名称: 旧值 → 新值”
</source>
        <translation>  diff IP FILE | diff FILE_A FILE_B   compare a parameter file with the module's
                                      settings, or two parameter files or command
                                      table files, one line per difference
                                      "NAME: old → new"
</translation>
    </message>
    <message>
        <source>  table-export FILE [CSV]             指令表导出为CSV
</source>
        <translation>  table-export FILE [CSV]             export a command table as CSV
</translation>
    </message>
    <message>
        <source>  table-import CSV FILE [--optimize]  CSV导入为指令表
</source>
        <translation>  table-import CSV FILE [--optimize]  import a CSV as a command table
</translation>
    </message>
    <message>
        <source>  flash-write --port DEV FILE [--bl] [--block N] [--fast] [--timeout S]
              [--verify]
                                      固件写入引导程序（--bl: 引导程序映像；
                                      --verify: 写后重启并读回比较）
</source>
        <translation>  flash-write --port DEV FILE [--bl] [--block N] [--fast] [--timeout S]
              [--verify]
                                      write firmware through the bootloader (--bl:
                                      a bootloader image; --verify: restart after
                                      writing, read back and compare)
</translation>
    </message>
    <message>
        <source>  flash-read --port DEV --size KB FILE [--block N] [--password-stdin]
             [--fast] [--timeout S] [--verify]
                                      读回固件存为 .bin（需要上传密码；
                                      --verify: 读两次，一致才写入）
</source>
        <translation>  flash-read --port DEV --size KB FILE [--block N] [--password-stdin]
             [--fast] [--timeout S] [--verify]
                                      read the firmware back into a .bin (needs the
                                      read-back password; --verify: read twice,
                                      save only when both agree)
</translation>
    </message>
    <message>
        <source>  flash-restart --port DEV            以 9600 波特发送重启命令
</source>
        <translation>  flash-restart --port DEV            send the restart command at 9600 baud
</translation>
    </message>
    <message>
        <source>  flash-reset --port DEV              发送复位命令
</source>
        <translation>  flash-reset --port DEV              send the reset command
</translation>
    </message>
    <message>
        <source>  flash-password [--password-stdin]   设置上传密码
</source>
        <translation>  flash-password [--password-stdin]   set the read-back password
</translation>
    </message>
    <message>
        <source>  doctor                              检查本机网络、端口 10006、串口等，每行一个发现和建议
</source>
        <translation>  doctor                              check this computer's network, port 10006, serial
                                      ports and more, one finding and advice per line
</translation>
    </message>
    <message>
        <source>  reboot IP                           重启模块
</source>
        <translation>  reboot IP                           restart the module
</translation>
    </message>
</context>
<context>
    <name>config</name>
    <message>
        <source>tolvane-config: 不认识的选项或参数 '%1'
</source>
        <translation>tolvane-config: unknown option or argument '%1'
</translation>
    </message>
    <message>
        <source>用法: tolvane-config [--self-test | --help | --version] [--lang en|zh] [Qt 选项]
打开网关模块的配置窗口。
  --self-test  不显示窗口，检查安装是否完整，然后退出
  --help       显示本帮助并退出
  --version    显示版本并退出
  --lang L     界面语言: en 英文, zh 中文（默认: 菜单“Language / 语言”所选，
               否则按 LANGUAGE、LC_ALL、LC_MESSAGES、LANG）
也接受 Qt 自己的选项（如 -platform、-style）。
命令行工具是 tolvane-cli；详见 tolvane-config(1)。
</source>
        <translation>Usage: tolvane-config [--self-test | --help | --version] [--lang en|zh] [Qt options]
Opens the configuration window of the gateway modules.
  --self-test  check the installation without showing the window, then exit
  --help       show this help and exit
  --version    show the version and exit
  --lang L     language: en English, zh Chinese (default: the choice in the menu
               "Language / 语言", else from LANGUAGE, LC_ALL, LC_MESSAGES, LANG)
Also takes Qt's own options (such as -platform, -style).
The command-line tool is tolvane-cli; see tolvane-config(1).
</translation>
    </message>
</context>
</TS>
