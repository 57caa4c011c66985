#pragma once
// Small windows of the route panel: the number badge of a route-point row and
// the text links "новый поиск" and "добавить еще точку".
#include "platform/ui/controls.h"

#include <string>

// Message a route link sends its parent; wParam points to the link name.
constexpr UINT WM_ROUTE_LINK = 0x9DC;

// Shows a registered bitmap resource centred on the panel's background.
class CRouteBadge : public CStatic
{
public:
    void SetResource(UINT id);
    UINT Resource() const { return m_resource; }

protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    UINT m_resource = 0;
};

// Underlined link text; a click while enabled sends WM_ROUTE_LINK.
class CRouteLink : public CStatic
{
public:
    void SetLinkName(const std::string& name) { m_name = name; }
    const std::string& LinkName() const { return m_name; }

protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    std::string m_name;
};
