#pragma once

// Whether the tool goes on after a step, or ends at once: without saving its settings,
// once its message box has been closed.
enum class ToolFlow { GoOn, EndTool };
