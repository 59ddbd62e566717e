<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CommandPage</name>
    <message>
        <source>新建</source>
        <translation>New</translation>
    </message>
    <message>
        <source>新建指令</source>
        <translation>New command</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>打开文件</source>
        <translation>Open a file</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>删除选定的指令行</source>
        <translation>Delete the selected command</translation>
    </message>
    <message>
        <source>    保存    </source>
        <translation>   Save   </translation>
    </message>
    <message>
        <source>保存指令表</source>
        <translation>Save the command table</translation>
    </message>
    <message>
        <source>另存为</source>
        <translation>Save as</translation>
    </message>
    <message>
        <source>指令表另存为</source>
        <translation>Save the command table as</translation>
    </message>
    <message>
        <source>上传到端口1</source>
        <translation>Upload to port 1</translation>
    </message>
    <message>
        <source>上传数据到端口1</source>
        <translation>Upload the command table to port 1 of the module</translation>
    </message>
    <message>
        <source>从端口1下载</source>
        <translation>Download from port 1</translation>
    </message>
    <message>
        <source>从端口1下载数据</source>
        <translation>Download the command table from port 1 of the module</translation>
    </message>
    <message>
        <source>上传到端口2</source>
        <translation>Upload to port 2</translation>
    </message>
    <message>
        <source>上传数据到端口2</source>
        <translation>Upload the command table to port 2 of the module</translation>
    </message>
    <message>
        <source>从端口2下载</source>
        <translation>Download from port 2</translation>
    </message>
    <message>
        <source>从端口2下载数据</source>
        <translation>Download the command table from port 2 of the module</translation>
    </message>
    <message>
        <source>参数文件 (*.par *.Par *.PAR)</source>
        <translation>Parameter files (*.par *.Par *.PAR)</translation>
    </message>
    <message>
        <source>新  建 &amp;N</source>
        <translation>&amp;New</translation>
    </message>
    <message>
        <source>编  辑 &amp;E</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>复  制 &amp;C </source>
        <translation>&amp;Copy</translation>
    </message>
    <message>
        <source>删  除 &amp;D</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>优  化 &amp;O</source>
        <translation>&amp;Optimize</translation>
    </message>
    <message>
        <source>命令表已修改（%1 行），尚未保存。%2前是否保存？
是：先保存；否：放弃这些修改；取消：不%2，命令表保持原样。</source>
        <translation>The command table has changed (%1 rows) and is not saved. Save it before "%2"?
Yes: save first; No: discard the changes; Cancel: no "%2", the command table stays as it is.</translation>
    </message>
    <message>
        <source>打开其他文件</source>
        <translation>Open another file</translation>
    </message>
    <message>
        <source>指令表有 %1 行，而文件最多只能保存 101 行，保存后无法完整读回。请删除多余的指令行后再保存。</source>
        <translation>The command table has %1 rows, but a file holds at most 101 rows and could not be read back whole. Delete the extra commands, then save.</translation>
    </message>
    <message>
        <source>是否执行寄存器地址优化？</source>
        <translation>Optimize the register addresses?</translation>
    </message>
    <message>
        <source>保存成功！</source>
        <translation>Saved.</translation>
    </message>
    <message>
        <source>指令编号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>从站地址</source>
        <translation>Slave address</translation>
    </message>
    <message>
        <source>寄存器地址</source>
        <translation>Register address</translation>
    </message>
    <message>
        <source>寄存器类型</source>
        <translation>Register type</translation>
    </message>
    <message>
        <source>未选定目标模块,请在通讯设置里选择目标模块。</source>
        <translation>No module chosen; choose the module on the page "Communication settings".</translation>
    </message>
    <message>
        <source>
模块：%1，端口%2。</source>
        <translation>
Module: %1, port %2.</translation>
    </message>
    <message>
        <source>数据上传成功。</source>
        <translation>Upload complete.</translation>
    </message>
    <message>
        <source>数据下载成功。</source>
        <translation>Download complete.</translation>
    </message>
    <message>
        <source>没有可上传的数据。</source>
        <translation>Nothing to upload.</translation>
    </message>
    <message>
        <source>正在下载数据,下载完成后重试。</source>
        <translation>A download is running; try again when it has finished.</translation>
    </message>
    <message>
        <source>
是否先重新编号（如“保存”所做）再上传？
是：重新编号后上传；否：不上传。</source>
        <translation>
Renumber first (as "Save" does), then upload?
Yes: renumber and upload; No: do not upload.</translation>
    </message>
    <message>
        <source>正在上传数据,上传完成后重试。</source>
        <translation>An upload is running; try again when it has finished.</translation>
    </message>
    <message>
        <source>先读取数据,获取指令长度。</source>
        <translation>Read the data first to learn the number of commands.</translation>
    </message>
    <message>
        <source>命令表已修改（%1 行），尚未保存。从端口%2下载将替换这些行，是否继续？</source>
        <translation>The command table has changed (%1 rows) and is not saved. The download from port %2 replaces these rows. Go on?</translation>
    </message>
    <message>
        <source>从 %1 端口%2下载的命令表</source>
        <translation>command table downloaded from %1, port %2</translation>
    </message>
    <message>
        <source>从端口%1下载的命令表</source>
        <translation>command table downloaded from port %1</translation>
    </message>
    <message>
        <source>正在上传命令表到端口%1（已确认 %2 行，共 %3 行）。中断后模块的端口%1只有已发送的行，没有结束帧，命令表不完整。</source>
        <translation>Uploading the command table to port %1 (%2 of %3 rows confirmed). Stopped now, port %1 of the module holds only the rows sent, without the closing frame: its command table is incomplete.</translation>
    </message>
    <message>
        <source>正在从端口%1下载命令表（已收到 %2 行，共 %3 行）。中断后命令表只有已收到的行；模块上的命令表不变。</source>
        <translation>Downloading the command table from port %1 (%2 of %3 rows received). Stopped now, the command table holds only the rows received; the module's table stays as it is.</translation>
    </message>
    <message>
        <source>第 %1 行 %2</source>
        <translation>row %1 %2</translation>
    </message>
    <message>
        <source>以下指令的数值超出模块能保存的范围，模块只保存其低位（行号从 0 数起）：</source>
        <translation>These values of the commands are beyond what the module can hold; the module keeps only their low bits (rows counted from 0):</translation>
    </message>
    <message>
        <source>是否仍然上传？</source>
        <translation>Upload all the same?</translation>
    </message>
</context>
<context>
    <name>CommandTable</name>
    <message>
        <source>指令编号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>从站地址</source>
        <translation>Slave address</translation>
    </message>
    <message>
        <source>寄存器地址</source>
        <translation>Register address</translation>
    </message>
</context>
<context>
    <name>SearchFlags</name>
    <message>
        <source>%1（MAC %2）</source>
        <translation>%1 (MAC %2)</translation>
    </message>
    <message>
        <source>在这次搜索中，%1 由多个模块应答（MAC %2）：有模块用了同一个IP，或有人冒充了它。发往这个地址的数据可能到达另一个模块。
是否仍然发送？</source>
        <translation>In this search %1 was answered by more than one module (MAC %2): modules share one IP, or something pretends to be the module. What is sent to this address may reach another module.
Send all the same?</translation>
    </message>
    <message>
        <source>IP 重复：%1 由多个模块报告（MAC %2），发往它的命令不知会到哪一个。请给其中一个改一个不重复的IP。</source>
        <translation>Duplicate IP: %1 is reported by more than one module (MAC %2); a command sent to it may reach any of them. Give one of them an IP of its own.</translation>
    </message>
    <message>
        <source>MAC 重复：%1 由多个模块报告，MAC 应当唯一。</source>
        <translation>Duplicate MAC: %1 is reported by more than one module; a MAC must be unique.</translation>
    </message>
    <message>
        <source>不在本机地址 %1/%2 的子网内：写入和命令可能到不了。请给这块网卡加一个模块子网内的地址，再搜索。</source>
        <translation>Not in the subnet of the local address %1/%2: writes and commands may not reach it. Give this network card an address in the module's subnet and search again.</translation>
    </message>
    <message>
        <source>IP 重复：%1</source>
        <translation>duplicate IP: %1</translation>
    </message>
    <message>
        <source>MAC 重复：%1</source>
        <translation>duplicate MAC: %1</translation>
    </message>
    <message>
        <source>不在本机子网：%1</source>
        <translation>not in a local subnet: %1</translation>
    </message>
    <message>
        <source>注意 – %1（详情见模块列表条目的提示）</source>
        <translation>Note – %1 (see the tooltips of the module list for details)</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>%1（来自 %2）</source>
        <translation>%1 (from %2)</translation>
    </message>
    <message>
        <source>这个应答来自 %1，不是来自 %2 本身</source>
        <translation>this answer came from %1, not from %2 itself</translation>
    </message>
    <message>
        <source>%1 还有参数不同的应答（来源 %2）</source>
        <translation>%1 also has answers with different settings (from %2)</translation>
    </message>
    <message>
        <source>在这次搜索中，%1 的应答不可信：%2。可能有人冒充了这个模块；窗口中的参数来自 %3 的应答，写入会把它们发给 %1。
是否仍然发送？</source>
        <translation>In this search the answer of %1 cannot be trusted: %2. Something may pretend to be this module; the settings in the window come from the answer of %3, and a write sends them to %1.
Send all the same?</translation>
    </message>
    <message>
        <source>应答不一致：%1 的应答互不相同（来源 %2），至少有一个不是模块发的，可能有人冒充了它。</source>
        <translation>Conflicting answers: the answers of %1 differ (from %2); at least one is not from the module, something may pretend to be it.</translation>
    </message>
    <message>
        <source>来源不符：这个应答来自 %1，不是来自它声称的 %2，可能是冒充的。</source>
        <translation>Sender mismatch: this answer came from %1, not from %2 as it claims; it may be forged.</translation>
    </message>
    <message>
        <source>应答不一致：%1</source>
        <translation>conflicting answers: %1</translation>
    </message>
    <message>
        <source>来源不符：%1</source>
        <translation>sender mismatch: %1</translation>
    </message>
</context>
<context>
    <name>TfrmCommandList</name>
    <message>
        <source>从站型号</source>
        <translation>Slave model</translation>
    </message>
    <message>
        <source>寄存器名称</source>
        <translation>Register name</translation>
    </message>
    <message>
        <source>寄存器地址</source>
        <translation>Register address</translation>
    </message>
    <message>
        <source>寄存器类型</source>
        <translation>Register type</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>选择指令</source>
        <translation>Choose a command</translation>
    </message>
</context>
<context>
    <name>TfrmDlg</name>
    <message>
        <source>输入数据</source>
        <translation>Enter data</translation>
    </message>
</context>
<context>
    <name>TfrmModbusTools</name>
    <message>
        <source>通讯设置</source>
        <translation>Communication settings</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>帮助&amp;H</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>关于&amp;A</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>搜索</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>重启模块</source>
        <translation>Restart module</translation>
    </message>
    <message>
        <source>写入参数   </source>
        <translation>Write settings </translation>
    </message>
    <message>
        <source>写入数据到模块</source>
        <translation>Write the settings to the module</translation>
    </message>
    <message>
        <source>参数另存为</source>
        <translation>Save settings as</translation>
    </message>
    <message>
        <source>模块参数另存为</source>
        <translation>Save the module's settings to a parameter file</translation>
    </message>
    <message>
        <source>加载用户参数</source>
        <translation>Load parameter file</translation>
    </message>
    <message>
        <source>从文件加载模块参数</source>
        <translation>Load the module's settings from a parameter file</translation>
    </message>
    <message>
        <source>恢复到出厂设置</source>
        <translation>Restore factory settings</translation>
    </message>
    <message>
        <source>恢复模块参数到出厂状态</source>
        <translation>Restore the module's settings to the factory state</translation>
    </message>
    <message>
        <source>网口设置</source>
        <translation>Network settings</translation>
    </message>
    <message>
        <source>在线设备：</source>
        <translation>Modules online:</translation>
    </message>
    <message>
        <source>模块地址：</source>
        <translation>Module IP:</translation>
    </message>
    <message>
        <source>子网掩码：</source>
        <translation>Subnet mask:</translation>
    </message>
    <message>
        <source>Mac地址：</source>
        <translation>MAC address:</translation>
    </message>
    <message>
        <source>默认网关：</source>
        <translation>Gateway:</translation>
    </message>
    <message>
        <source>DNS1：</source>
        <translation>DNS1:</translation>
    </message>
    <message>
        <source>DNS2：</source>
        <translation>DNS2:</translation>
    </message>
    <message>
        <source>版本号：</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>注：MAC地址第一个字节必须为偶数。</source>
        <translation>Note: the first byte of the MAC address must be even.</translation>
    </message>
    <message>
        <source>端口地址在Modbus TCP CLient 模式下使用，
如果设为0将忽略掉Modbus的站地址，如果
不为0则必须与端口ID一致才会进行转发。
一般用于服务端不能设置UID参数且需要ID
识别的情况。</source>
        <translation>The port address is used in Modbus TCP Client mode.
Set to 0, the Modbus unit address is ignored;
else only frames whose address equals the port ID
are forwarded. Meant for servers that cannot set
the UID but need an ID to tell ports apart.</translation>
    </message>
    <message>
        <source>端口ID：</source>
        <translation>Port ID:</translation>
    </message>
    <message>
        <source>端口速率：</source>
        <translation>Baud rate:</translation>
    </message>
    <message>
        <source>校验/数据/停止：</source>
        <translation>Parity/data/stop:</translation>
    </message>
    <message>
        <source>工作模式：</source>
        <translation>Working mode:</translation>
    </message>
    <message>
        <source>目标IP：</source>
        <translation>Destination IP:</translation>
    </message>
    <message>
        <source>目标端口：</source>
        <translation>Destination port:</translation>
    </message>
    <message>
        <source>本地端口：</source>
        <translation>Local port:</translation>
    </message>
    <message>
        <source>延时时间：部分从站在传输数据时，因相邻字节之间的时间较长，
会影响网关对数据帧的判断，适当调整该时间0-50ms。</source>
        <translation>Delay: some slaves leave long gaps between the bytes of a frame,
which can mislead the gateway about where a frame ends; adjust it within 0-50 ms.</translation>
    </message>
    <message>
        <source>延时时间：</source>
        <translation>Delay:</translation>
    </message>
    <message>
        <source>连接类型：</source>
        <translation>Connection type:</translation>
    </message>
    <message>
        <source>Rack：</source>
        <translation>Rack:</translation>
    </message>
    <message>
        <source>Slot：</source>
        <translation>Slot:</translation>
    </message>
    <message>
        <source>PLC DB号：</source>
        <translation>PLC DB no.:</translation>
    </message>
    <message>
        <source>循环周期：</source>
        <translation>Cycle time:</translation>
    </message>
    <message>
        <source>起始地址：</source>
        <translation>Start address:</translation>
    </message>
    <message>
        <source>长度：</source>
        <translation>Length:</translation>
    </message>
    <message>
        <source>指令数量：</source>
        <translation>Commands:</translation>
    </message>
    <message>
        <source>端口1</source>
        <translation>Port 1</translation>
    </message>
    <message>
        <source>端口2</source>
        <translation>Port 2</translation>
    </message>
    <message>
        <source>命令表</source>
        <translation>Command table</translation>
    </message>
    <message>
        <source>固件升级&amp; U</source>
        <translation>Firmware &amp;upgrade</translation>
    </message>
    <message>
        <source>注：5--8短接，重启后恢复出厂设置。</source>
        <translation>Note: short 5 to 8 and restart to restore the factory settings.</translation>
    </message>
    <message>
        <source>%1（MAC %2）</source>
        <translation>%1 (MAC %2)</translation>
    </message>
    <message>
        <source>模块地址</source>
        <translation>Module IP</translation>
    </message>
    <message>
        <source>Mac地址</source>
        <translation>MAC address</translation>
    </message>
    <message>
        <source>%1：模块现为 %2，将改为 %3</source>
        <translation>%1: the module has %2, it would become %3</translation>
    </message>
    <message>
        <source>，已属于上次搜索到的另一个模块 %1</source>
        <translation>, which belongs to another module found by the last search, %1</translation>
    </message>
    <message>
        <source>，已属于上次搜索到的其他模块 %1</source>
        <translation>, which belongs to other modules found by the last search, %1</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>这次写入会改变模块的身份：
%1
改后网络上可能出现两个同样地址的模块。是否仍然写入？</source>
        <translation>This write changes the identity of the module:
%1
Two modules with the same address may then be on the network. Write all the same?</translation>
    </message>
    <message>
        <source>模块地址将改为 %1</source>
        <translation>the module IP becomes %1</translation>
    </message>
    <message>
        <source>Mac地址将改为 %1</source>
        <translation>the MAC address becomes %1</translation>
    </message>
    <message>
        <source>%1将改为 %2</source>
        <translation>%1 becomes %2</translation>
    </message>
    <message>
        <source>文件 %1 中缺少 %2 节，这些字段已取默认值。</source>
        <translation>The file %1 has no %2 section; those fields took their defaults.</translation>
    </message>
    <message>
        <source>
注意：下次写入参数时，%1。</source>
        <translation>
Note: at the next write, %1.</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>搜索端口:%1.</source>
        <translation>Search port: %1.</translation>
    </message>
    <message>
        <source>所选模块 %1 的版本 V%2 只有端口1（通讯设置页也不显示端口2）。</source>
        <translation>The chosen module %1 (version V%2) has port 1 only (the page "Communication settings" does not show port 2 either).</translation>
    </message>
    <message>
        <source>上传和下载的目标模块：未选定（请在“通讯设置”页搜索并选择模块）</source>
        <translation>Module for upload and download: none (search and choose one on the page "Communication settings")</translation>
    </message>
    <message>
        <source>上传和下载的目标模块：%1</source>
        <translation>Module for upload and download: %1</translation>
    </message>
    <message>
        <source>未选定要操作的模块</source>
        <translation>No module chosen.</translation>
    </message>
    <message>
        <source>（端口%1）</source>
        <translation> (port %1)</translation>
    </message>
    <message>
        <source>未选定要重启的模块</source>
        <translation>No module chosen to restart.</translation>
    </message>
    <message>
        <source>是否恢复模块参数到出厂状态？
模块：%1</source>
        <translation>Restore the module's settings to the factory state?
Module: %1</translation>
    </message>
    <message>
        <source>文本文件 (*.Par)</source>
        <translation>Text files (*.Par)</translation>
    </message>
    <message>
        <source>所有文件 (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>保存成功！</source>
        <translation>Saved.</translation>
    </message>
    <message>
        <source>模块重启成功。</source>
        <translation>The module restarted.</translation>
    </message>
    <message>
        <source>接收成功。</source>
        <translation>Received.</translation>
    </message>
    <message>
        <source>帮助文件丢失或损坏！</source>
        <translation>The help file is missing or damaged!</translation>
    </message>
    <message>
        <source>无法打开帮助文件：没有可用的浏览器来显示它。
帮助文件位于：%1</source>
        <translation>Cannot open the help file: no browser is available to show it.
The help file is at: %1</translation>
    </message>
    <message>
        <source>程序中找不到升级库资源 %1。</source>
        <translation>The program does not contain the upgrade library resource %1.</translation>
    </message>
    <message>
        <source>升级库缺少入口 %1。</source>
        <translation>The upgrade library lacks the entry point %1.</translation>
    </message>
    <message>
        <source>固件升级工具无法加载：</source>
        <translation>The firmware upgrade tool cannot be loaded: </translation>
    </message>
    <message>
        <source>%1
本次运行不记录跟踪。</source>
        <translation>%1
No trace is recorded in this run.</translation>
    </message>
    <message>
        <source>
现在退出将中断%1。是否中断并退出？
是：中断并退出；否：不退出，传输继续。</source>
        <translation>
Exiting now stops %1. Stop and exit?
Yes: stop and exit; No: do not exit, the transfer goes on.</translation>
    </message>
    <message>
        <source>这些传输</source>
        <translation>these transfers</translation>
    </message>
    <message>
        <source>这个传输</source>
        <translation>this transfer</translation>
    </message>
    <message>
        <source>以下数值超出模块能保存的范围，模块只保存其低位：</source>
        <translation>These values are beyond what the module can hold; the module keeps only their low bits:</translation>
    </message>
    <message>
        <source>是否仍然写入？</source>
        <translation>Write all the same?</translation>
    </message>
    <message>
        <source>%1 %2 将存为 %3（%4）</source>
        <translation>%1 %2 will be stored as %3 (%4)</translation>
    </message>
    <message>
        <source>……另有 %1 项</source>
        <translation>… and %1 more</translation>
    </message>
</context>
<context>
    <name>TfrmNewCommand</name>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>新建指令</source>
        <translation>New command</translation>
    </message>
    <message>
        <source>通讯参数</source>
        <translation>Communication parameters</translation>
    </message>
    <message>
        <source>只读</source>
        <translation>Read-only</translation>
    </message>
    <message>
        <source>读写</source>
        <translation>Read/write</translation>
    </message>
    <message>
        <source>指令序号：</source>
        <translation>Command no.:</translation>
    </message>
    <message>
        <source>从站地址：</source>
        <translation>Slave address:</translation>
    </message>
    <message>
        <source>寄存器名称：</source>
        <translation>Register name:</translation>
    </message>
    <message>
        <source>寄存器地址：</source>
        <translation>Register address:</translation>
    </message>
    <message>
        <source>连续长度：</source>
        <translation>Run length:</translation>
    </message>
    <message>
        <source>寄存器类型：</source>
        <translation>Register type:</translation>
    </message>
    <message>
        <source>确  定 [&amp;O]</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>取  消 [&amp;C]</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>编辑指令</source>
        <translation>Edit command</translation>
    </message>
    <message>
        <source>复制指令</source>
        <translation>Copy command</translation>
    </message>
    <message>
        <source>连续长度</source>
        <translation>Run length</translation>
    </message>
    <message>
        <source>寄存器地址</source>
        <translation>Register address</translation>
    </message>
    <message>
        <source>连续长度 %1 太大：指令表最多 %2 行，现有 %3 行，最多还能添加 %4 行。</source>
        <translation>Run length %1 is too large: a command table holds at most %2 rows, it has %3, so at most %4 more can be added.</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>连续 %1 个寄存器地址 %2 到 %3</source>
        <translation>%1 consecutive register addresses %2 to %3</translation>
    </message>
    <message>
        <source>%1 超出范围：模块只能保存 %2。</source>
        <translation>%1 is out of range: the module can hold only %2.</translation>
    </message>
</context>
<context>
    <name>TfrmUpgrade</name>
    <message>
        <source>无法读取文件 %1：%2</source>
        <translation>Cannot read the file %1: %2</translation>
    </message>
    <message>
        <source>尚未设置上传密码，读取前必须先设置。现在设置吗？</source>
        <translation>No read-back password is set; it must be set before reading. Set it now?</translation>
    </message>
    <message>
        <source>请设置上传密码：</source>
        <translation>Set the read-back password:</translation>
    </message>
    <message>
        <source>密码不能为空，未设置上传密码。</source>
        <translation>The password cannot be empty; the read-back password was not set.</translation>
    </message>
    <message>
        <source>%1未设置上传密码。</source>
        <translation>%1 The read-back password was not set.</translation>
    </message>
    <message>
        <source>请再次输入上传密码：</source>
        <translation>Enter the read-back password again:</translation>
    </message>
    <message>
        <source>两次输入的密码不一致，未设置上传密码。</source>
        <translation>The two passwords differ; the read-back password was not set.</translation>
    </message>
    <message>
        <source>&gt;&gt;第 %1 块（共 %2 块）%3 秒没有确认，仍在重发...</source>
        <translation>&gt;&gt;Block %1 of %2 not confirmed for %3 s, still resending...</translation>
    </message>
    <message>
        <source>&gt;&gt;第 %1 块（共 %2 块）%3 秒没有读回，仍在请求...</source>
        <translation>&gt;&gt;Block %1 of %2 not read back for %3 s, still asking...</translation>
    </message>
    <message>
        <source>请输入上传密码：</source>
        <translation>Enter the read-back password:</translation>
    </message>
    <message>
        <source>%1 已存在。要替换它吗？</source>
        <translation>%1 exists already. Replace it?</translation>
    </message>
    <message>
        <source>请选择升级文件：</source>
        <translation>Choose the firmware file:</translation>
    </message>
    <message>
        <source>请选择端口:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>起始地址:</source>
        <translation>Start address:</translation>
    </message>
    <message>
        <source>块尺寸:</source>
        <translation>Block size:</translation>
    </message>
    <message>
        <source>程序长度:</source>
        <translation>Program size:</translation>
    </message>
    <message>
        <source>写入后校验</source>
        <translation>Verify after writing</translation>
    </message>
    <message>
        <source>WriteAPP 之后重启模块，读回写入的范围并与映像比较</source>
        <translation>After WriteAPP restart the module, read back what was written and compare it with the image</translation>
    </message>
    <message>
        <source>正在写入固件（已写入 %1 块，共 %2 块）</source>
        <translation>Writing firmware (%1 of %2 blocks written)</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>the write</translation>
    </message>
    <message>
        <source>模块上的程序会不完整，模块停在引导程序中，直到再次写入</source>
        <translation>the program on the module is incomplete and the module stays in the bootloader until it is written again</translation>
    </message>
    <message>
        <source>正在写入引导程序（已写入 %1 块，共 %2 块）</source>
        <translation>Writing the bootloader (%1 of %2 blocks written)</translation>
    </message>
    <message>
        <source>模块上的引导程序会不完整</source>
        <translation>the bootloader on the module is incomplete</translation>
    </message>
    <message>
        <source>正在校验写入的固件（%1 块）</source>
        <translation>Verifying the firmware written (%1 blocks)</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>the verification</translation>
    </message>
    <message>
        <source>不知道模块中的程序是否与映像一致，模块可能停在引导程序中</source>
        <translation>nobody knows whether the program in the module matches the image, and the module may stay in the bootloader</translation>
    </message>
    <message>
        <source>正在读取固件（已读取 %1 块，共 %2 块）</source>
        <translation>Reading the firmware back (%1 of %2 blocks read)</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>the read-back</translation>
    </message>
    <message>
        <source>已读取的数据会丢失，模块停在引导程序中，直到重启</source>
        <translation>the data read so far is lost and the module stays in the bootloader until it restarts</translation>
    </message>
    <message>
        <source>%1。中断后%2。</source>
        <translation>%1. Stopped now, %2.</translation>
    </message>
    <message>
        <source>%1。%2 将中断%3，%4。要中断吗？</source>
        <translation>%1. %2 stops %3: %4. Stop it?</translation>
    </message>
    <message>
        <source>&gt;&gt;读回的数据没有保存（已取消保存）。</source>
        <translation>&gt;&gt;The data read back was not saved (saving cancelled).</translation>
    </message>
    <message>
        <source>&gt;&gt;数据上传成功,已保存到 %1（%2 字节）。</source>
        <translation>&gt;&gt;Read-back complete, saved to %1 (%2 bytes).</translation>
    </message>
    <message>
        <source>&gt;&gt;保存失败：</source>
        <translation>&gt;&gt;Saving failed: </translation>
    </message>
    <message>
        <source>&gt;&gt;写入已完成，但校验读回时第 %1 块（共 %2 块）%3 秒没有读回，仍在请求...</source>
        <translation>&gt;&gt;The write is complete, but while verifying, block %1 of %2 was not read back for %3 s, still asking...</translation>
    </message>
    <message>
        <source>&gt;&gt;写入已完成，但校验读回时读模式请求 %1 秒没有应答，校验没有完成。</source>
        <translation>&gt;&gt;The write is complete, but while verifying, the read mode request got no answer for %1 s; the verification did not finish.</translation>
    </message>
</context>
<context>
    <name>cli</name>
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
               [--wrap]
                                      指令表上传到模块的端口 1 或 2
</source>
        <translation>  table-upload IP PORT FILE [--renumber | --as-is] [--fast] [--timeout S]
               [--wrap]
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
    <message>
        <source>%1 %2 无效：应为 %3 到 %4 的整数。</source>
        <translation>%1 %2 is invalid: expected a whole number from %3 to %4.</translation>
    </message>
    <message>
        <source>%1 %2 无效：应为大于 0、至多 86400（一天）的秒数，可带小数。</source>
        <translation>%1 %2 is invalid: expected seconds above 0 and at most 86400 (a day), fractions allowed.</translation>
    </message>
    <message>
        <source>%1 %2 无效：应为 %3 或 %4。</source>
        <translation>%1 %2 is invalid: expected %3 or %4.</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>命令或参数有误: %1</source>
        <translation>Wrong command or arguments: %1</translation>
    </message>
    <message>
        <source>缺少命令。</source>
        <translation>No command given.</translation>
    </message>
    <message>
        <source>%1 不认识的参数 %2</source>
        <translation>%1: unknown argument %2</translation>
    </message>
    <message>
        <source>%1 不带值。</source>
        <translation>%1 takes no value.</translation>
    </message>
    <message>
        <source>%1 需要一个值。</source>
        <translation>%1 needs a value.</translation>
    </message>
    <message>
        <source>%1 只能给一次。</source>
        <translation>%1 may be given only once.</translation>
    </message>
    <message>
        <source>%1 缺少参数 %2。</source>
        <translation>%1: missing argument %2.</translation>
    </message>
    <message>
        <source>%1 多余的参数 %2</source>
        <translation>%1: extra argument %2</translation>
    </message>
    <message>
        <source>%1 %2 不是有效的IPv4地址，应为四段 0–255 的数字，例如 192.168.0.10。</source>
        <translation>%1 %2 is not a valid IPv4 address: expected four numbers 0–255, such as 192.168.0.10.</translation>
    </message>
    <message>
        <source>模块地址</source>
        <translation>Module IP</translation>
    </message>
    <message>
        <source>%1 是广播地址，不是一个模块的地址。</source>
        <translation>%1 is a broadcast address, not the address of one module.</translation>
    </message>
    <message>
        <source>%1 是本机网段 %2/%3（%4）的网络地址或广播地址，不是一个模块的地址：发往这里的数据会到达网段中的所有模块。</source>
        <translation>%1 is the network or broadcast address of the local network %2/%3 (%4), not the address of one module: what is sent there reaches every module of the network.</translation>
    </message>
    <message>
        <source>有 %1 个 MAC 不同的模块应答了地址 %2：%3。命令可能到达别的模块，没有发送。请先给这些模块不同的IP地址（例如逐一连接后修改），再重试。</source>
        <translation>%1 modules with different MACs answered for the address %2: %3. A command might reach another module, so nothing was sent. Give these modules IP addresses of their own first (for example by connecting them one at a time), then try again.</translation>
    </message>
    <message>
        <source>搜索没有找到模块 %1。</source>
        <translation>The search did not find the module %1.</translation>
    </message>
    <message>
        <source>--set %1：需要 名称=值，名称是参数字段，如 edtModule_IP</source>
        <translation>--set %1: expected NAME=VALUE, NAME being a settings field such as edtModule_IP</translation>
    </message>
    <message>
        <source>参数文件 %1 缺少 %2 节：写入会把这些字段设为默认值。确实要这样做请加 --allow-defaults。</source>
        <translation>The parameter file %1 has no %2 section: the write would set those fields to their defaults. Add --allow-defaults if that is what you want.</translation>
    </message>
    <message>
        <source>接收成功。</source>
        <translation>Received.</translation>
    </message>
    <message>
        <source>已发送，但模块 %1 在 2 秒内没有应答。</source>
        <translation>Sent, but the module %1 did not answer within 2 seconds.</translation>
    </message>
    <message>
        <source>模块重启成功。</source>
        <translation>The module restarted.</translation>
    </message>
    <message>
        <source>恢复出厂设置需要确认：请加 --yes，或在终端中运行以回答提问。</source>
        <translation>Restoring the factory settings needs a confirmation: add --yes, or run in a terminal to answer the question.</translation>
    </message>
    <message>
        <source>是否恢复模块参数到出厂状态？[y/N] </source>
        <translation>Restore the module's settings to the factory state? [y/N] </translation>
    </message>
    <message>
        <source>已取消，没有发送任何数据。</source>
        <translation>Cancelled; nothing was sent.</translation>
    </message>
    <message>
        <source>保存成功！</source>
        <translation>Saved.</translation>
    </message>
    <message>
        <source>other-subnet: 模块 %1 不在本机地址 %2/%3 的子网内，发往它的写入和命令可能到不了。请给这块网卡加一个模块子网内的地址（或把电脑接到模块所在的网段），再搜索。</source>
        <translation>other-subnet: the module %1 is not in the subnet of the local address %2/%3; writes and commands sent to it may not reach it. Give this network card an address in the module's subnet (or connect the computer to the module's network), then search again.</translation>
    </message>
    <message>
        <source>duplicate-ip: %1 由多个模块报告（MAC %2）：发往这个地址的命令不知会到哪一个。请只连接其中一个，给它改一个不重复的IP，再连接下一个。</source>
        <translation>duplicate-ip: %1 is reported by more than one module (MAC %2): a command sent to this address may reach any of them. Connect only one of them, give it an IP of its own, then connect the next.</translation>
    </message>
    <message>
        <source>duplicate-mac: %1 由多个模块报告（IP %2）：MAC 应当唯一，交换机会把数据报送错模块。请检查这些模块的 MAC 设置。</source>
        <translation>duplicate-mac: %1 is reported by more than one module (IP %2): a MAC must be unique, or switches deliver datagrams to the wrong module. Check the MAC settings of these modules.</translation>
    </message>
    <message>
        <source>无法写入标准输出</source>
        <translation>Cannot write to standard output</translation>
    </message>
    <message>
        <source>文件 %1 中没有指令表（节 [0] 中没有 Cmd_Order，请检查文件）</source>
        <translation>The file %1 holds no command table (section [0] has no Cmd_Order; check the file)</translation>
    </message>
    <message>
        <source>已导出 %1 行指令到 %2。
</source>
        <translation>Exported %1 commands to %2.
</translation>
    </message>
    <message>
        <source>已写入 %1 行指令到 %2。
</source>
        <translation>Wrote %1 commands to %2.
</translation>
    </message>
    <message>
        <source>端口 %1 无效：只能是 1 或 2（模块的串口1或串口2）。</source>
        <translation>Port %1 is invalid: only 1 or 2 (serial port 1 or 2 of the module).</translation>
    </message>
    <message>
        <source>--renumber 和 --as-is 只能选一个。</source>
        <translation>Give either --renumber or --as-is, not both.</translation>
    </message>
    <message>
        <source>请加 --renumber 先重新编号（如“保存”所做），或加 --as-is 按原样发送。</source>
        <translation>Add --renumber to renumber first (as "Save" does), or --as-is to send the table as it is.</translation>
    </message>
    <message>
        <source>上传: %1 / %2 行</source>
        <translation>upload: %1 / %2 rows</translation>
    </message>
    <message>
        <source>数据上传成功。</source>
        <translation>Upload complete.</translation>
    </message>
    <message>
        <source>模块端口%1的指令数量 %2 无效：应为 0 到 %3（文件最多 %3 行），可用 --count N 指定。</source>
        <translation>The number of commands of port %1 of the module, %2, is invalid: expected 0 to %3 (a file holds at most %3 rows); give it with --count N.</translation>
    </message>
    <message>
        <source>数据下载成功。</source>
        <translation>Download complete.</translation>
    </message>
    <message>
        <source>下载: %1 / %2 行</source>
        <translation>download: %1 / %2 rows</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>用法: tolvane-cli [--from ADDR]... [--sender ADDR]... [--trace FILE] [--lang en|zh] COMMAND [ARGS]
</source>
        <translation>Usage: tolvane-cli [--from ADDR]... [--sender ADDR]... [--trace FILE] [--lang en|zh] COMMAND [ARGS]
</translation>
    </message>
    <message>
        <source>  N: 块尺寸 64/128/256/512/1024（默认 512）；--fast: 应答一到即发下一块；
  --timeout S: S 秒没有进展则退出（默认 10）；--verbose: 显示串口的打开和关闭
  --wrap: 数值超出模块能保存的范围（如端口 70000、从站地址 300、IP 段 300）时
  仍按低位写入（每个值在 stderr 警告一行）；不加则退出码 2，不发送
  --from ADDR  从这些本机IPv4地址搜索（可重复），代替本机的地址列表
  --sender ADDR 同一模块的应答不一致或来自别的地址时（标记 conflicting-answers、
               sender-mismatch），只采用来自 ADDR 的应答（可重复；先用 search 查看）
  --trace FILE 把收发的UDP数据报记录到 FILE（pcap 格式，Wireshark 可打开），
               串口帧记录到 FILE.serial.txt
  --help       显示帮助（COMMAND --help: 该命令的帮助）；--version: 显示版本
  --lang L     界面语言: en 英文, zh 中文（默认按 LANGUAGE、LC_ALL、LC_MESSAGES、LANG）
退出码: 0 完成, 1 其他错误, 2 输入有误, 3 已发送但无应答, 4 未搜索到模块
</source>
        <translation>  N: block size 64/128/256/512/1024 (default 512); --fast: send the next block as soon as
  the answer arrives; --timeout S: give up after S seconds without progress (default 10);
  --verbose: show the opening and closing of the serial port
  --wrap: a value beyond what the module can hold (a port of 70000, a slave address of 300,
  an address part of 300) is still written by its low bits (one warning per value on
  stderr); without it exit code 2 and nothing is sent
  --from ADDR  search from these local IPv4 addresses (repeatable) instead of the list of
               this computer's addresses
  --sender ADDR where a module's answers disagree or come from another address (flags
               conflicting-answers, sender-mismatch), believe only the answer from ADDR
               (repeatable; look with search first)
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
                                      conflicting-answers sender-mismatch
</source>
        <translation>  search [--format text|csv|json]     search for modules, one per line:
                                      &lt;IP&gt; &lt;MAC&gt; V&lt;version&gt; [flags]...
                                      flags: duplicate-ip duplicate-mac other-subnet
                                      conflicting-answers sender-mismatch
</translation>
    </message>
    <message>
        <source>conflicting-answers: %1 的应答互不相同（来源 %2）：至少有一个不是模块发的，可能有人冒充了它。对它的命令会被拒绝；确认哪个来源是真正的模块后，加 --sender 来源地址。</source>
        <translation>conflicting-answers: the answers of %1 differ (from %2): at least one is not from the module, something may pretend to be it. Commands to it are refused; once you know which sender is the real module, add --sender with its address.</translation>
    </message>
    <message>
        <source>sender-mismatch: 声称是 %1 的应答来自 %2：模块从自己的地址应答，这个应答可能是冒充的。对它的命令会被拒绝；确认这个来源可信后，加 --sender 来源地址。</source>
        <translation>sender-mismatch: an answer claiming to be %1 came from %2: a module answers from its own address, so this answer may be forged. Commands to it are refused; once you trust this sender, add --sender with its address.</translation>
    </message>
    <message>
        <source>dropped: 有 %1 个应答来得太快，来不及接收而丢弃了，上面的列表不全。请稍等片刻再搜索一次，或用 --from 只从模块所在网段的本机地址搜索（应答越少越不会丢）。</source>
        <translation>dropped: %1 answers came too fast to be received and were dropped; the list above is incomplete. Wait a moment and search again, or search with --from only from the local address in the modules' network (fewer answers, fewer dropped).</translation>
    </message>
    <message>
        <source>  show IP [--format text|json]        显示模块参数，每行: 名称=值
</source>
        <translation>  show IP [--format text|json]        show the module's settings, one per line: NAME=VALUE
</translation>
    </message>
    <message>
        <source>  write IP [--params FILE] [--allow-defaults] [--set NAME=VALUE]... [--dry-run]
        [--format text|json] [--wrap]
                                      写入参数（--allow-defaults: 参数文件缺少
                                      [Net]、[PORT1] 或 [PORT2] 节时，这些字段
                                      取默认值；--dry-run: 只列出会改变的字段
                                      “名称: 旧值 → 新值”，不发送；--format json
                                      只用于 --dry-run）
</source>
        <translation>  write IP [--params FILE] [--allow-defaults] [--set NAME=VALUE]... [--dry-run]
        [--format text|json] [--wrap]
                                      write settings (--allow-defaults: fields of a
                                      [Net], [PORT1] or [PORT2] section missing from
                                      the parameter file take their defaults;
                                      --dry-run: only list the fields that would
                                      change, "NAME: old → new", send nothing;
                                      --format json only with --dry-run)
</translation>
    </message>
    <message>
        <source>  fleet PLAN.csv [--fast] [--jobs N] [--verify] [--report FILE] [--dry-run]
        [--allow-defaults] [--timeout S] [--map OLD_MAC=NEW_MAC]...
        [--only MAC|IP]... [--skip-missing] [--always-write] [--format text|json]
        [--wrap]
                                      按计划（CSV）并行设置多个模块：每行一个模块，
                                      列 mac|ip,params,set,table1,table2,reboot；
                                      只发送与模块不同的参数和指令表（先读取行数
                                      相同的指令表比较），相同的报告“没有改变”
                                      （--dry-run: 列出每个模块会改变的字段和指令
                                      表，不写入；--map: 旧MAC那一行写到新MAC的
                                      模块，如备件；--only: 只执行这些模块的行；
                                      --skip-missing: 设置找到的模块，列出没找到
                                      的，退出码 4；--always-write: 不比较，全部
                                      发送；--format json: 每个模块的结果和改变，
                                      供脚本读取）
</source>
        <translation>  fleet PLAN.csv [--fast] [--jobs N] [--verify] [--report FILE] [--dry-run]
        [--allow-defaults] [--timeout S] [--map OLD_MAC=NEW_MAC]...
        [--only MAC|IP]... [--skip-missing] [--always-write] [--format text|json]
        [--wrap]
                                      set up many modules in parallel from a plan
                                      (CSV), one module per line, columns
                                      mac|ip,params,set,table1,table2,reboot;
                                      sends only the settings and command tables
                                      that differ from the module's (a table of the
                                      same length is read first and compared); the
                                      same ones are reported "unchanged"
                                      (--dry-run: list the fields and command
                                      tables each module would change, write
                                      nothing; --map: write the line of the old MAC
                                      to the module with the new MAC, such as a
                                      spare; --only: run only these modules' lines;
                                      --skip-missing: set up the modules found,
                                      list the missing ones, exit code 4;
                                      --always-write: send everything, compare
                                      nothing; --format json: each module's outcome
                                      and changes, for scripts)
</translation>
    </message>
    <message>
        <source>  backup DIR [IP|MAC]... [--no-tables] [--fast] [--jobs N] [--report FILE]
         [--force] [--timeout S] [--format text|json]
                                      备份模块（不指定则备份搜索到的全部）：
                                      DIR/&lt;MAC&gt;/ 下 settings.Par、table1.par、
                                      table2.par，和恢复用的 DIR/plan.csv
                                      （fleet DIR/plan.csv 即恢复；--force: 替换
                                      已有的同一 MAC 的备份）
</source>
        <translation>  backup DIR [IP|MAC]... [--no-tables] [--fast] [--jobs N] [--report FILE]
         [--force] [--timeout S] [--format text|json]
                                      back up modules (all modules found when none
                                      is named): settings.Par, table1.par and
                                      table2.par under DIR/&lt;MAC&gt;/, and DIR/plan.csv
                                      to restore them (fleet DIR/plan.csv restores;
                                      --force: replace an existing backup of the
                                      same MAC)
</translation>
    </message>
    <message>
        <source>  diff IP FILE | diff FILE_A FILE_B [--format text|json]
                                      比较参数文件与模块的参数，或两个参数文件
                                      或指令表文件，每行 “名称: 旧值 → 新值”
</source>
        <translation>  diff IP FILE | diff FILE_A FILE_B [--format text|json]
                                      compare a parameter file with the module's
                                      settings, or two parameter files or command
                                      table files, one line per difference
                                      "NAME: old → new"
</translation>
    </message>
    <message>
        <source>write 的 --format json 只与 --dry-run 一起使用。</source>
        <translation>write takes --format json only together with --dry-run.</translation>
    </message>
    <message>
        <source>第 %1 行（从 0 数起）的%2</source>
        <translation>row %1 (counted from 0), %2</translation>
    </message>
    <message>
        <source>以下数值超出模块能保存的范围，模块只会保存其低位：</source>
        <translation>These values are beyond what the module can hold; it would keep only their low bits:</translation>
    </message>
    <message>
        <source>%1 %2 将存为 %3（范围 %4）</source>
        <translation>%1 %2 would be stored as %3 (range %4)</translation>
    </message>
    <message>
        <source>没有发送任何数据。确实要按低位写入请加 --wrap。</source>
        <translation>Nothing was sent. To write the low bits all the same, add --wrap.</translation>
    </message>
    <message>
        <source>警告：%1 %2 超出范围 %3，模块将存为 %4。</source>
        <translation>Warning: %1 %2 is beyond the range %3; the module will store %4.</translation>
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
<context>
    <name>protocol</name>
    <message>
        <source>MAC地址 %1 不能使用：全为 0 不是任何模块的地址。</source>
        <translation>MAC address %1 cannot be used: all zeros is no module's address.</translation>
    </message>
    <message>
        <source>MAC地址 %1 是广播地址，不能用作模块的地址。</source>
        <translation>MAC address %1 is the broadcast address and cannot be a module's address.</translation>
    </message>
    <message>
        <source>MAC地址第一个字节必须为偶数：%1 是组播地址，不能用作模块的地址。</source>
        <translation>The first byte of the MAC address must be even: %1 is a multicast address and cannot be a module's address.</translation>
    </message>
</context>
<context>
    <name>settings</name>
    <message>
        <source>每段 0–255</source>
        <translation>each part 0–255</translation>
    </message>
    <message>
        <source>每段 00–FF</source>
        <translation>each part 00–FF</translation>
    </message>
</context>
</TS>
