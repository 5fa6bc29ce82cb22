/*
 * Lets code load a URL without knowing which web view does it.
 */
#pragma once
#include <string>

class INativeWebView {
public:
    virtual ~INativeWebView() = default;
    virtual void loadURL(const std::string& url) = 0;
};
